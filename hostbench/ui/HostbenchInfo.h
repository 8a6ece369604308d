#pragma once
// Names, marks and pictures that hostbench shows.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace HostbenchInfo {
inline const QString kMaker = QStringLiteral("Tolvane");
inline const QString kProgram = QStringLiteral("数据中心演示程序");
inline const QString kVersionMark = QStringLiteral("V1.2");
inline const QString kAboutVersion = QStringLiteral("1.2");
inline const QString kWebAddress = QStringLiteral("www.example.com");

// The program's icon, drawn at run time (no image files to ship).
QIcon ProgramIcon();
// The banner of the window's top band, size in device-independent pixels.
QPixmap Banner(const QSize& size);
}  // namespace HostbenchInfo
