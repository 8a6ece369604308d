#pragma once
// A program's icon from the PNG files the package installs (packaging/icons), built into the
// common resources: ProgramIcon(":/icons/wirecfg") holds wirecfg-48.png ... wirecfg-256.png.
#include <QIcon>
#include <QString>

QIcon ProgramIcon(const QString& resource);
