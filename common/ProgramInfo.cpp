/*
 * Joins ProgramInfo fields into the window caption (space-separated) and the welcome line.
 */
#include "ProgramInfo.h"

QString ProgramInfo::WindowTitle() const { return maker + QLatin1Char(' ') + name + QLatin1Char(' ') + versionMark; }

QString ProgramInfo::WelcomeLine() const { return QStringLiteral("欢迎使用") + maker + name + QStringLiteral("！"); }
