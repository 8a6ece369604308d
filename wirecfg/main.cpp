#include "AppInfo.h"
#include "CConfigMainDlg.h"
#include "InfoOptions.h"
#include "ProgramStart.h"

int main(int argc, char* argv[])
{
    const int answered = InfoOptions::Handle(
        argc, argv, "wirecfg",
        QStringLiteral("Configure a GPRS DTU over its serial configuration port (a window).\n"
                       "WIRECFG_COM1..WIRECFG_COM9 point COMn at a device path; WIRECFG_SECURITY_CODE\n"
                       "sets the security code the login field starts with. See wirecfg(1);\n"
                       "wirecfg-cli(1) works without a window.\n"));
    if (answered >= 0)
        return answered;
    return ProgramStart::RunWindow<CConfigMainDlg>(argc, argv, AppInfo::kInfo);
}
