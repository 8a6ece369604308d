#include "AppInfo.h"
#include "CConfigMainDlg.h"
#include "ProgramShell.h"
#include "ProgramStart.h"

int main(int argc, char* argv[])
{
    // Answered before any display is looked for, so --help and --version work over ssh and in
    // package checks.
    ProgramShell shell({AppInfo::kInfo.command, QStringLiteral("[--help | --version]"),
                        QStringLiteral("Configure a GPRS DTU over its serial configuration port (a window).\n"
                                       "WIRECFG_COM1..WIRECFG_COM9 point COMn at a device path; "
                                       "WIRECFG_SECURITY_CODE\nsets the security code the login field starts "
                                       "with. See wirecfg(1);\nwirecfg-cli(1) works without a window."),
                        QStringLiteral("  0  the window was closed (or --help, --version)\n"
                                       "  1  an unknown option, no display found, or standard output could not\n"
                                       "     take --help or --version\n"),
                        ProgramStart::kExitNoDisplay});
    // Qt's own options (-platform, -style, ...) go on to the application.
    shell.AcceptWindowSystemOptions();
    if (const std::optional<int> done = shell.Parse(argc, argv))
        return *done;
    return ProgramStart::RunWindow<CConfigMainDlg>(argc, argv, AppInfo::kInfo);
}
