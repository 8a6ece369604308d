// hostbench: the data-center demo server for GPRS DTUs.
#include "CCenterServerDlg.h"
#include "HostbenchInfo.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hostbench"));
    QApplication::setWindowIcon(HostbenchInfo::ProgramIcon());
    CCenterServerDlg dialog;
    // Closing the window (Escape or the close box) ends the program; the server's sockets
    // close with it.
    dialog.exec();
    return 0;
}
