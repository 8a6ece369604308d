/*
 * Sends every message request to the installed handler, or else builds a modal box with one OK
 * button and runs it until the user dismisses it.
 */
#include "NoticeBox.h"

#include "HostbenchInfo.h"

#include <QMessageBox>
#include <QPushButton>

namespace NoticeBox {

static Handler& CurrentHandler()
{
    static Handler handler;
    return handler;
}

void SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

void Show(const Request& request)
{
    if (CurrentHandler()) {
        // The handler replaces the box entirely: nothing is shown and nothing blocks.
        CurrentHandler()(request);
        return;
    }
    QMessageBox box(request.parent);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    if (request.icon == Icon::Program)
        box.setIconPixmap(HostbenchInfo::ProgramIcon().pixmap(48, 48));
    else
        box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    // Replaces the OK button's default label with its Chinese text.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void Notice(QWidget* parent, const QString& text)
{
    Show({parent, QStringLiteral("提示信息"), text, Icon::Exclamation});
}

}  // namespace NoticeBox
