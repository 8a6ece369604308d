#include "AppInfo.h"

#include <QtGlobal>

namespace AppInfo {

QString DefaultSecurityCode()
{
    // The factory security code of the device; a site that changed it sets the variable.
    const QByteArray fromEnv = qgetenv("WIRECFG_SECURITY_CODE");
    return fromEnv.isNull() ? QStringLiteral("TOLVANE") : QString::fromLocal8Bit(fromEnv);
}

}  // namespace AppInfo
