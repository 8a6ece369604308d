/*
 * Builds the about box's caption and text from a ProgramInfo and shows them through MsgBox, either
 * directly or from a context-menu entry on a window.
 */
#include "AboutBox.h"

#include "MsgBox.h"
#include "ProgramVersion.h"

#include <QAction>
#include <QWidget>

namespace AboutBox {

QString Caption(const ProgramInfo& info) { return QStringLiteral("关于 ") + info.name; }

QString Text(const ProgramInfo& info)
{
    // Lines: name and about version with "版", the package version, then maker and web address
    // separated by two spaces.
    return info.name + QStringLiteral(" %1 版\n").arg(info.aboutVersion)
        + QStringLiteral("软件包版本 %1\n").arg(QString::fromLatin1(ProgramVersion::kText)) + info.maker
        + QStringLiteral("  ") + info.webAddress;
}

void Show(QWidget* parent, const ProgramInfo& info)
{
    MsgBox::Show({parent, Caption(info), Text(info), MsgBox::Icon::Program, MsgBox::Buttons::Ok});
}

QAction* AddToContextMenu(QWidget* window, const ProgramInfo& info)
{
    auto* action = new QAction(Caption(info) + QStringLiteral("(&A)..."), window);
    action->setObjectName(QStringLiteral("aboutAction"));
    window->addAction(action);
    // The window's actions become its context menu, replacing any other policy.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The info is copied: the box shows what the program described when the entry was added.
    QObject::connect(action, &QAction::triggered, window, [window, info] { Show(window, info); });
    return action;
}

}  // namespace AboutBox
