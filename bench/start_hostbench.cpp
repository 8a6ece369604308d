// hostbench's start, as its main() does it, up to the first paint of the window.
#include "CCenterServerDlg.h"
#include "HostbenchInfo.h"
#include "StartupHarness.h"

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hostbench"));
    QApplication::setApplicationDisplayName(HostbenchInfo::kProgram);
    QApplication::setWindowIcon(HostbenchInfo::ProgramIcon());
    CCenterServerDlg dialog;
    Bench::FirstPaint watch(clock);
    dialog.installEventFilter(&watch);
    dialog.exec();
    return 0;
}
