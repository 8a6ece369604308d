#pragma once
// What wirecfg says about itself, and the security code its login starts with.
#include "ProgramInfo.h"

#include <QString>

namespace AppInfo {
inline const ProgramInfo kInfo{
    QStringLiteral("wirecfg"), QStringLiteral("com.tolvane.wirecfg"), QStringLiteral(":/icons/wirecfg"),
    QStringLiteral("Tolvane"), QStringLiteral("DTU参数配置工具"),     QStringLiteral("V2.43(N)"),
    QStringLiteral("1.43"),    QStringLiteral("www.example.com"),     QStringLiteral("wirecfg-cli"),
};
// Security code the login field starts with; WIRECFG_SECURITY_CODE overrides it.
QString DefaultSecurityCode();
}  // namespace AppInfo
