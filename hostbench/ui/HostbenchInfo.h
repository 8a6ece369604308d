#pragma once
// What hostbench says about itself, and the banner of its window.
#include "ProgramInfo.h"

#include <QPixmap>
#include <QSize>

namespace HostbenchInfo {
inline const ProgramInfo kInfo{
    QStringLiteral("hostbench"), QStringLiteral("com.tolvane.hostbench"), QStringLiteral(":/icons/hostbench"),
    QStringLiteral("Tolvane"),   QStringLiteral("数据中心演示程序"),      QStringLiteral("V1.2"),
    QStringLiteral("1.2"),       QStringLiteral("www.example.com"),       QStringLiteral("hostbench --headless"),
};

// The banner of the window's top band, size in device-independent pixels.
QPixmap Banner(const QSize& size);
}  // namespace HostbenchInfo
