#pragma once
// The bytes a simulated device streams: GBK text lines of a chatty field device, repeated.
// Byte i of a client's stream is Pattern()[i % size], so the ingest bench can rebuild any
// block it saw from the client's offset alone. No zero bytes (text mode stops at one).
#include <QByteArray>
#include <QStringEncoder>

namespace StreamPattern {

inline const QByteArray& Pattern()
{
    static const QByteArray pattern = [] {
        QStringEncoder gbk("GBK");
        QByteArray out;
        for (int i = 0; i < 64; ++i) {
            const QString line = QStringLiteral("$DATA,%1,温度=%2.%3℃,湿度=%4%,电压=12.%5V,状态=正常,ID=DTU-%6\r\n")
                                     .arg(i, 4, 10, QLatin1Char('0'))
                                     .arg(20 + i % 9)
                                     .arg(i % 10)
                                     .arg(40 + i % 17)
                                     .arg(i % 10)
                                     .arg(1000 + i * 7);
            out += gbk.encode(line);
        }
        return out;
    }();
    return pattern;
}

inline QByteArray Slice(qint64 offset, qsizetype size)
{
    const QByteArray& p = Pattern();
    QByteArray out;
    out.reserve(size);
    qsizetype at = qsizetype(offset % p.size());
    while (out.size() < size) {
        const qsizetype take = qMin<qsizetype>(p.size() - at, size - out.size());
        out.append(p.constData() + at, take);
        at = 0;
    }
    return out;
}

}  // namespace StreamPattern
