/*
 * Routes every message box through Show, which calls a test handler when one is set and otherwise
 * builds a modal QMessageBox with Chinese button texts; Notice, Ask and Error only fill in
 * caption, icon and buttons.
 */
#include "MsgBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace MsgBox {

const QString kNoticeCaption = QStringLiteral("提示信息");
const QString kErrorCaption = QStringLiteral("错误信息");

static Handler& CurrentHandler()
{
    // Starts empty; setting an empty handler again brings back the real box.
    static Handler handler;
    return handler;
}

void SetHandler(Handler handler) { CurrentHandler() = std::move(handler); }

bool Show(const Request& request)
{
    // A handler answers instead of the box, and nothing is shown.
    if (CurrentHandler())
        return CurrentHandler()(request);
    QMessageBox box(request.parent);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    switch (request.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
    case Icon::Program: {
        // The parent's top-level window icon, or the application's when there is no parent, drawn
        // at 48x48.
        const QIcon icon = request.parent ? request.parent->window()->windowIcon() : QApplication::windowIcon();
        box.setIconPixmap(icon.pixmap(48, 48));
        break;
    }
    }
    if (request.buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    // Anything but No counts as yes, so an OK box always returns true.
    return box.exec() != QMessageBox::No;
}

void Notice(QWidget* parent, const QString& text)
{
    Show({parent, kNoticeCaption, text, Icon::Exclamation, Buttons::Ok});
}

bool Ask(QWidget* parent, const QString& text)
{
    return Show({parent, kNoticeCaption, text, Icon::None, Buttons::YesNo});
}

void Error(QWidget* parent, const QString& text, const QString& caption)
{
    Show({parent, caption, text, Icon::Stop, Buttons::Ok});
}

}  // namespace MsgBox
