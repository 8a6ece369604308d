/*
 * Paints the window banner: a diagonal two-colour gradient, the program icon at the left, and a
 * bold two-line title beside it.
 */
#include "HostbenchInfo.h"

#include "ProgramIcon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace HostbenchInfo {

QPixmap Banner(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x12, 0x3e, 0x7a));
    gradient.setColorAt(1, QColor(0x3a, 0x86, 0xd0));
    painter.fillRect(pixmap.rect(), gradient);
    // The icon is 40 px square and centred vertically; in a 60 px high banner it sits at y = 10.
    painter.drawPixmap(8, (size.height() - 40) / 2, ProgramIcon(kInfo.icon).pixmap(40, 40));
    painter.setPen(Qt::white);
    QFont title = painter.font();
    // The title's height is a third of the banner's height, with a floor of 12 px, so a 60 px
    // banner gives 20 px.
    title.setPixelSize(qMax(12, size.height() / 3));
    title.setBold(true);
    painter.setFont(title);
    const QRect textArea(56, 0, size.width() - 60, size.height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("GPRS DTU\n") + kInfo.name);
    painter.end();
    return pixmap;
}

}  // namespace HostbenchInfo
