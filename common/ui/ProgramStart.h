#pragma once
// The start of both window programs, after --help and --version have been answered: the
// application, named after the program, and its one window until that window closes.
#include "ProgramInfo.h"

#include <QApplication>

namespace ProgramStart {

// Names the application after info: name, package version, organisation (the maker),
// desktop entry (so the desktop finds the icon and entry) and the icon of every window.
void Describe(const ProgramInfo& info);

// Creates the application, describes it, shows a Window and runs the event loop; closing
// the window (Escape or the close box) ends the program.
template <typename Window>
int RunWindow(int& argc, char* argv[], const ProgramInfo& info)
{
    QApplication app(argc, argv);
    Describe(info);
    Window window;
    window.show();
    return QApplication::exec();
}

}  // namespace ProgramStart
