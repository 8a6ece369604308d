#include "HostbenchInfo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace HostbenchInfo {

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
        painter.drawRoundedRect(QRectF(0, 0, side, side), side / 6.0, side / 6.0);
        // Three stacked server racks with a status light each.
        painter.setBrush(QColor(0xe8, 0xf0, 0xfa));
        const qreal margin = side * 0.2;
        const qreal rack = (side - 2 * margin) / 3.0;
        for (int i = 0; i < 3; ++i) {
            const QRectF box(margin, margin + i * rack + rack * 0.1, side - 2 * margin, rack * 0.8);
            painter.setBrush(QColor(0xe8, 0xf0, 0xfa));
            painter.drawRect(box);
            painter.setBrush(QColor(0x3c, 0xb3, 0x4a));
            painter.drawEllipse(QPointF(box.right() - box.height() * 0.6, box.center().y()),
                                box.height() * 0.25, box.height() * 0.25);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap Banner(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x12, 0x3e, 0x7a));
    gradient.setColorAt(1, QColor(0x3a, 0x86, 0xd0));
    painter.fillRect(pixmap.rect(), gradient);
    painter.drawPixmap(8, (size.height() - 40) / 2, ProgramIcon().pixmap(40, 40));
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPixelSize(qMax(12, size.height() / 3));
    title.setBold(true);
    painter.setFont(title);
    const QRect textArea(56, 0, size.width() - 60, size.height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("GPRS DTU\n") + kProgram);
    painter.end();
    return pixmap;
}

}  // namespace HostbenchInfo
