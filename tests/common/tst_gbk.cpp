// The GBK conversions both programs use at the edges of the wire: byte lengths, the cut at a
// character boundary, the filter of the send area and the per-client stream decoding.
#include "Gbk.h"

#include <QTest>

class TestGbk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data();
    void encode();
    void cutAtCharBoundary_data();
    void cutAtCharBoundary();
    void keepEncodable_data();
    void keepEncodable();
    void streamDecoder_data();
    void streamDecoder();
    void streamDecoderMarksInvalidBytes();
};

void TestGbk::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodes");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QStringLiteral("cmnet") << true << QByteArray("cmnet");
    QTest::newRow("Chinese, two bytes each") << QStringLiteral("中国") << true << QByteArray("\xd6\xd0\xb9\xfa");
    QTest::newRow("empty") << QString() << true << QByteArray();
    // For text outside GBK, Encode is empty, CanEncode is false and ByteLength is -1; the row's
    // bytes are not compared then.
    QTest::newRow("Thai has no GBK form") << QStringLiteral("a\u0E01b") << false << QByteArray();
    QTest::newRow("emoji has no GBK form") << QStringLiteral("a\U0001F600") << false << QByteArray();
}

void TestGbk::encode()
{
    QFETCH(QString, text);
    QFETCH(bool, encodes);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> encoded = Gbk::Encode(text);
    QCOMPARE(encoded.has_value(), encodes);
    QCOMPARE(Gbk::CanEncode(text), encodes);
    // ByteLength returns -1 for text that can't be encoded, otherwise the encoded size, e.g. 4 for
    // "中国".
    QCOMPARE(Gbk::ByteLength(text), encodes ? int(bytes.size()) : -1);
    if (encodes) {
        QCOMPARE(*encoded, bytes);
        // Round trip: decoding the bytes must give back the text.
        QCOMPARE(Gbk::Decode(bytes), text);
    }
}

void TestGbk::cutAtCharBoundary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("kept");
    // Byte offsets: a 0, b 1, 中 2–3, 国 4–5, six bytes in all.
    const QByteArray mixed("ab\xd6\xd0\xb9\xfa");  // "ab中国"
    QTest::newRow("all fit") << mixed << 6 << mixed;
    QTest::newRow("cut between characters") << mixed << 4 << QByteArray("ab\xd6\xd0");
    // Limit 5 ends inside 国 (only b9 fits), so 国 is dropped whole and four bytes remain; limit 3
    // ends inside 中 the same way and leaves "ab".
    QTest::newRow("cut inside a character drops it") << mixed << 5 << QByteArray("ab\xd6\xd0");
    QTest::newRow("cut inside the first wide character") << mixed << 3 << QByteArray("ab");
    // A negative limit keeps nothing rather than failing.
    QTest::newRow("negative limit") << mixed << -1 << QByteArray();
    // A lead byte with no trail byte after it counts as a one-byte character, so it is kept when
    // it fits.
    QTest::newRow("lone lead byte at the end counts as one") << QByteArray("a\xd6") << 2 << QByteArray("a\xd6");
}

void TestGbk::cutAtCharBoundary()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QByteArray, kept);
    QCOMPARE(Gbk::CutAtCharBoundary(bytes, limit), kept);
}

void TestGbk::keepEncodable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("all encodable") << QStringLiteral("数据ab") << QStringLiteral("数据ab");
    QTest::newRow("Thai dropped") << QStringLiteral("a\u0E01b") << QStringLiteral("ab");
    // The emoji is two UTF-16 units; both go together, leaving no lone surrogate.
    QTest::newRow("surrogate pair dropped whole") << QStringLiteral("中\U0001F600文") << QStringLiteral("中文");
    QTest::newRow("nothing encodable") << QStringLiteral("\U0001F600\u0E01") << QString();
}

void TestGbk::keepEncodable()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(Gbk::KeepEncodable(text), kept);
    // Whatever KeepEncodable returns, empty included, must itself be encodable.
    QVERIFY(Gbk::CanEncode(Gbk::KeepEncodable(text)));
}

void TestGbk::streamDecoder_data()
{
    // Blocks as a socket hands them over.
    QTest::addColumn<QList<QByteArray>>("blocks");
    // When true, Reset is called after the first block only.
    QTest::addColumn<bool>("resetAfterFirst");
    QTest::addColumn<QStringList>("texts");
    // 81 40 is "丂": its trail byte alone is the ASCII "@".
    QTest::newRow("whole characters") << QList<QByteArray>{"ab\x81\x40", "\xd6\xd0"} << false
                                      << QStringList{QStringLiteral("ab丂"), QStringLiteral("中")};
    // The block ends on lead byte 81: the decoder holds it back and gives "ab", then joins it with
    // the next block's 40.
    QTest::newRow("character split across blocks")
        << QList<QByteArray>{"ab\x81", "\x40z"} << false << QStringList{QStringLiteral("ab"), QStringLiteral("丂z")};
    // Reset throws away the held 81, so the next block's 40 decodes on its own.
    QTest::newRow("reset drops the held half")
        << QList<QByteArray>{"ab\x81", "\x40z"} << true << QStringList{QStringLiteral("ab"), QStringLiteral("@z")};
}

void TestGbk::streamDecoder()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(bool, resetAfterFirst);
    QFETCH(QStringList, texts);
    Gbk::StreamDecoder decoder;
    QStringList decoded;
    for (const QByteArray& block : std::as_const(blocks)) {
        decoded << decoder.Decode(block);
        // decoded.size() is 1 only right after the first block, so Reset runs at most once.
        if (resetAfterFirst && decoded.size() == 1)
            decoder.Reset();
    }
    QCOMPARE(decoded, texts);
}

void TestGbk::streamDecoderMarksInvalidBytes()
{
    // A clean run must leave HasError false, so the flag marks bad bytes, not every decode.
    Gbk::StreamDecoder good;
    good.Decode(QByteArray("ab\xd6\xd0"));
    QVERIFY(!good.HasError());
    // 7F cannot follow the lead byte 81.
    Gbk::StreamDecoder bad;
    // The bad pair becomes U+FFFD while the text on either side survives, and HasError is set.
    const QString text = bad.Decode(QByteArray("a\x81\x7fz"));
    QVERIFY(text.startsWith(QLatin1Char('a')) && text.endsWith(QLatin1Char('z')));
    QVERIFY(text.contains(QChar(QChar::ReplacementCharacter)));
    QVERIFY(bad.HasError());
}

// QTEST_MAIN builds an application object, which the text conversion may rely on.
QTEST_MAIN(TestGbk)
#include "tst_gbk.moc"
