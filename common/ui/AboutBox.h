#pragma once
// The about box of both window programs and the entry that opens it. Linux windows have no
// system menu to extend, so the entry lives in the window's context menu (right-click on the
// window background, a label or a group box).
#include "ProgramInfo.h"

#include <QString>

class QAction;
class QWidget;

namespace AboutBox {

// "关于 " and the program's name: the about box's caption.
QString Caption(const ProgramInfo& info);
// The program's name with its version line, the package version, the maker and the web address.
QString Text(const ProgramInfo& info);

// A modal box with the program's icon, the text and an OK button "确定" (through MsgBox).
void Show(QWidget* parent, const ProgramInfo& info);

// Adds the entry "关于 <name>(&A)..." (object name "aboutAction") to window's context menu.
QAction* AddToContextMenu(QWidget* window, const ProgramInfo& info);

}  // namespace AboutBox
