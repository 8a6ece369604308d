// hostbench's start, as its main() does it, up to the first paint of the window.
#include "CCenterServerDlg.h"
#include "HostbenchInfo.h"
#include "ProgramStart.h"
#include "StartupHarness.h"

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    ProgramStart::Describe(HostbenchInfo::kInfo);
    CCenterServerDlg dialog;
    Bench::FirstPaint watch(clock);
    dialog.installEventFilter(&watch);
    dialog.show();
    return app.exec();
}
