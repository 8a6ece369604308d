#pragma once
// Names and marks that wirecfg shows.
#include <QString>

namespace AppInfo {
inline const QString kMaker = QStringLiteral("Tolvane");
inline const QString kProgram = QStringLiteral("DTU参数配置工具");
inline const QString kVersionMark = QStringLiteral("V2.43(N)");
inline const QString kAboutVersion = QStringLiteral("1.43");
inline const QString kWebAddress = QStringLiteral("www.example.com");
// Security code the login field starts with; WIRECFG_SECURITY_CODE overrides it.
QString DefaultSecurityCode();
}  // namespace AppInfo
