// The session log's text column made straight from a client's GBK bytes (the headless server)
// is the text the window's path makes (Qt's GBK decoder, then the quoting), byte for byte:
// every single byte and every two-byte pair, characters split across blocks, bytes that are
// not GBK and zero bytes; and what each --log-format puts in a received block's line.
#include "DataFormat.h"
#include "GbkLogText.h"
#include "SessionLog.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The text column as the window's path makes it for the blocks of one stream, in order.
QList<QByteArray> ThroughQt(const QList<QByteArray>& blocks)
{
    Gbk::StreamDecoder decoder;
    QList<QByteArray> columns;
    for (const QByteArray& block : blocks)
        columns << SessionLog::QuoteUtf8(DataFormat::DecodeTextPart(block, decoder));
    return columns;
}

QList<QByteArray> Direct(const QList<QByteArray>& blocks)
{
    GbkLogText text;
    QList<QByteArray> columns;
    for (const QByteArray& block : blocks) {
        QByteArray column;
        text.AppendQuoted(column, block);
        columns << column;
    }
    return columns;
}

// The first block where the two paths differ, as text for the failure message; empty when none.
QString FirstDifference(const QList<QByteArray>& blocks)
{
    const QList<QByteArray> expected = ThroughQt(blocks);
    const QList<QByteArray> actual = Direct(blocks);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (expected[i] != actual[i])
            return QStringLiteral("block %1 (%2): Qt %3, direct %4")
                .arg(i)
                .arg(QString::fromLatin1(blocks[i].toHex(' ')))
                .arg(QString::fromLatin1(expected[i].toHex(' ')))
                .arg(QString::fromLatin1(actual[i].toHex(' ')));
    }
    return QString();
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

}  // namespace

class TestLogText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everySingleByteAndPair();
    void streams_data();
    void streams();
    void randomStreamsSplitAnywhere();
    void formats_data();
    void formats();
};

void TestLogText::initTestCase() { QVERIFY(GbkLogText::Available()); }

// Each byte alone, and each lead byte with each byte after it, as one block and split in two.
void TestLogText::everySingleByteAndPair()
{
    for (int b = 0; b < 256; ++b) {
        const QString difference = FirstDifference({Bytes({b}), Bytes({'x'})});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int next = 0; next < 256; ++next) {
            const QByteArray pair = Bytes({'<', lead, next, '>'});
            QString difference = FirstDifference({pair});
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            difference = FirstDifference({pair.left(2), pair.mid(2)});
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }
}

void TestLogText::streams_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");
    const QByteArray chinese("\xD6\xD0\xCE\xC4");  // 中文
    QTest::newRow("ASCII with every escape") << QList<QByteArray>{QByteArray("a\"b\\c\r\n\t\x01\x1f\x7f")};
    QTest::newRow("a character split across blocks") << QList<QByteArray>{chinese.left(3), chinese.mid(3)};
    QTest::newRow("a lead byte alone in a block")
        << QList<QByteArray>{QByteArray("\xD6"), QByteArray("\xD0"), QByteArray("ok")};
    QTest::newRow("a zero byte ends the text part") << QList<QByteArray>{QByteArray("ab\0cd", 5), QByteArray("ef")};
    QTest::newRow("a zero byte drops a waiting lead byte")
        << QList<QByteArray>{QByteArray("\xD6"), QByteArray("\0x", 2), QByteArray("\xD0y")};
    QTest::newRow("a character cut by a zero byte is not completed")
        << QList<QByteArray>{QByteArray("a\xD6\0", 3), QByteArray("\xD0z")};
    QTest::newRow("lead bytes in a row") << QList<QByteArray>{QByteArray("\x81\x81\x81"), QByteArray("\x81")};
    QTest::newRow("a lead byte before a byte that ends no character")
        << QList<QByteArray>{QByteArray("\x81\x0a\x81\x7f\x81\xff\x81")};
    QTest::newRow("0x80 and 0xFF") << QList<QByteArray>{QByteArray("\x80\xff")};
    QTest::newRow("an empty block between") << QList<QByteArray>{QByteArray("\xD6"), QByteArray(), QByteArray("\xD0")};
}

void TestLogText::streams()
{
    QFETCH(QList<QByteArray>, blocks);
    const QString difference = FirstDifference(blocks);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Streams of GBK text with stray bytes and zero bytes, cut into blocks at random places.
void TestLogText::randomStreamsSplitAnywhere()
{
    QRandomGenerator random(24);
    const QByteArray pieces[] = {"ab",   "\xD6\xD0", "\xCE\xC4", "\r\n", QByteArray("\0", 1), "\x80",    "\xff",
                                 "\x81", "\x7f",     "\"",       "\\",   "\xA1\xA1",          "\xFE\xFE"};
    for (int round = 0; round < 2000; ++round) {
        QByteArray stream;
        const int count = random.bounded(1, 60);
        for (int i = 0; i < count; ++i)
            stream += pieces[random.bounded(int(std::size(pieces)))];
        QList<QByteArray> blocks;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype length = random.bounded(1, 9);
            blocks << stream.mid(at, length);
            at += length;
        }
        const QString difference = FirstDifference(blocks);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestLogText::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("direct");  // the text made by GbkLogText rather than given
    QTest::addColumn<QString>("line");
    const QString both = QStringLiteral("recv 10.0.0.1:5 5 \"中a\" D6 D0 61 00 62");
    const QString text = QStringLiteral("recv 10.0.0.1:5 5 \"中a\"");
    const QString hex = QStringLiteral("recv 10.0.0.1:5 5 D6 D0 61 00 62");
    QTest::newRow("both") << "both" << false << both;
    QTest::newRow("both, direct") << "both" << true << both;
    QTest::newRow("text") << "text" << false << text;
    QTest::newRow("text, direct") << "text" << true << text;
    QTest::newRow("hex") << "hex" << false << hex;
    QTest::newRow("hex, direct") << "hex" << true << hex;
}

void TestLogText::formats()
{
    QFETCH(QString, format);
    QFETCH(bool, direct);
    QFETCH(QString, line);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("session.log"));
    SessionLog log;
    log.SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC); });
    const std::optional<SessionLog::Format> parsed = SessionLog::FormatFromName(format);
    QVERIFY(parsed);
    log.SetFormat(*parsed);
    QVERIFY(log.Open(path));
    const QByteArray block("\xD6\xD0"
                           "a\0b",
                           5);
    const QString identity = QStringLiteral("10.0.0.1:5");
    if (direct) {
        GbkLogText text;
        log.Received(identity, block, text);
    } else {
        log.Received(identity, block, QStringLiteral("中a"));
    }
    log.Close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("2026-01-02T03:04:05.006Z ") + line + '\n');
    QVERIFY(!SessionLog::FormatFromName(QStringLiteral("Text")));
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_hostbench_logtext.moc"
