/*
 * Starts the window program: it answers information options from the command line before any
 * application object exists; otherwise it sets the application's identity and shows the main
 * dialog until the event loop ends.
 */
#include "CConfigMainDlg.h"
#include "InfoOptions.h"
#include "ProgramVersion.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const int answered = InfoOptions::Handle(
        argc, argv, "wirecfg",
        QStringLiteral("Configure a GPRS DTU over its serial configuration port (a window).\n"
                       "WIRECFG_COM1..WIRECFG_COM9 point COMn at a device path; WIRECFG_SECURITY_CODE\n"
                       "sets the security code the login field starts with. See wirecfg(1);\n"
                       "wirecfg-cli(1) works without a window.\n"));
    // A non-negative result means an option was answered, and it becomes the exit status.
    if (answered >= 0)
        return answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wirecfg"));
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("com.tolvane.wirecfg"));
    CConfigMainDlg dialog;
    dialog.show();
    return app.exec();
}
