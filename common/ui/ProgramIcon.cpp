#include "ProgramIcon.h"

QIcon ProgramIcon(const QString& resource)
{
    // The sizes the package installs into the hicolor theme; Qt scales the nearest for others.
    QIcon icon;
    for (const int side : {48, 64, 128, 256})
        icon.addFile(resource + QLatin1Char('-') + QString::number(side) + QStringLiteral(".png"), QSize(side, side));
    return icon;
}
