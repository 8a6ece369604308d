#pragma once
// The start of both window programs, after --help and --version have been answered: the
// application, named after the program, and its one window until that window closes.
#include "ProgramInfo.h"

#include <QApplication>

namespace ProgramStart {

// Exit status of a window program that found no display.
constexpr int kExitNoDisplay = 1;

// Names the application after info: name, package version, organisation (the maker),
// desktop entry (so the desktop finds the icon and entry) and the icon of every window.
void Describe(const ProgramInfo& info);

// Whether Qt can be expected to find a display: a platform named (QT_QPA_PLATFORM, -platform)
// or DISPLAY or WAYLAND_DISPLAY set.
bool DisplayNamed(int argc, char* argv[]);
// The one line on standard error when there is no display: what was missing, and what runs
// without one.
void ReportNoDisplay(const ProgramInfo& info, const QString& why);

// While it lives, Qt's messages are held back, and a fatal one (no platform plugin could be
// started: DISPLAY names a display that cannot be reached) ends the program with the one line
// of ReportNoDisplay and kExitNoDisplay instead of an abort and a core dump. Release() lets
// the held messages out.
class StartGuard {
public:
    explicit StartGuard(const ProgramInfo& info);
    ~StartGuard();
    void Release();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;

private:
    bool m_active = true;
};

// Creates the application, describes it, shows a Window and runs the event loop; closing
// the window (Escape or the close box) ends the program. Without a display: the one line and
// kExitNoDisplay.
template <typename Window>
int RunWindow(int& argc, char* argv[], const ProgramInfo& info)
{
    if (!DisplayNamed(argc, argv)) {
        ReportNoDisplay(info, QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
        return kExitNoDisplay;
    }
    StartGuard guard(info);
    QApplication app(argc, argv);
    guard.Release();
    Describe(info);
    Window window;
    window.show();
    return QApplication::exec();
}

}  // namespace ProgramStart
