// Topic ids from registration packets, their registry, and the gateway's topics.
#include "GatewayTopics.h"
#include "TopicId.h"
#include "TopicIdRegistry.h"

#include <QTest>

class TestTopicId : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromRegistration_data();
    void fromRegistration();
    void idIsOneSafeLevel_data();
    void idIsOneSafeLevel();
    void describe();

    void registryNumbersDuplicates();
    void registryReusesLowestFree();
    void registryReservesGateway();
    void registryIgnoresUnknownReleases();
    void registryForgetsBasesNoLongerUsed();

    void checkPrefix_data();
    void checkPrefix();
    void topics();
    void downId_data();
    void downId();
};

void TestTopicId::fromRegistration_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::addColumn<QString>("id");

    QTest::newRow("plain text") << QByteArray("DTU-0001_a.b") << QStringLiteral("DTU-0001_a.b");
    QTest::newRow("slash") << QByteArray("a/b") << QStringLiteral("a%2Fb");
    QTest::newRow("plus") << QByteArray("a+b") << QStringLiteral("a%2Bb");
    QTest::newRow("hash") << QByteArray("#") << QStringLiteral("%23");
    QTest::newRow("space") << QByteArray("REG 01") << QStringLiteral("REG%2001");
    QTest::newRow("percent") << QByteArray("50%") << QStringLiteral("50%25");
    QTest::newRow("tilde") << QByteArray("a~2") << QStringLiteral("a%7E2");
    QTest::newRow("dollar") << QByteArray("$SYS") << QStringLiteral("%24SYS");
    QTest::newRow("dots stay") << QByteArray("..") << QStringLiteral("..");
    QTest::newRow("upper-case hex") << QByteArray("{}") << QStringLiteral("%7B%7D");
    QTest::newRow("64 characters, text") << QByteArray(64, 'x') << QString(64, QLatin1Char('x'));
    QTest::newRow("65 characters, hex of 32")
        << QByteArray(65, 'x') << QString::fromLatin1(QByteArray(32, 'x').toHex());
    QTest::newRow("CR LF makes it binary") << QByteArray("REG\r\n") << QStringLiteral("5245470d0a");
    QTest::newRow("NUL") << QByteArray("ab\0cd", 5) << QStringLiteral("6162006364");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QStringLiteral("617f");
    QTest::newRow("high bytes, lower-case hex") << QByteArray("\xAB\xCD\xEF") << QStringLiteral("abcdef");
    QTest::newRow("GBK text is binary") << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("d6d0cec4");
    QTest::newRow("long binary, first 32 bytes")
        << QByteArray(10000, '\x01') << QString::fromLatin1(QByteArray(32, '\x01').toHex());
}

void TestTopicId::fromRegistration()
{
    QFETCH(QByteArray, registration);
    QFETCH(QString, id);
    QCOMPARE(TopicId::FromRegistration(registration), id);
}

// Whatever a device sends, its id is one topic level without wildcards, "$", "~" or NUL.
void TestTopicId::idIsOneSafeLevel_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::newRow("wildcards") << QByteArray("+/#/+");
    QTest::newRow("climb") << QByteArray("../../x");
    QTest::newRow("system topic") << QByteArray("$SYS/broker");
    QTest::newRow("NUL first") << QByteArray("\0/#", 3);
    QTest::newRow("every printable") << [] {
        QByteArray all;
        for (char c = 0x20; c < 0x7F; ++c)
            all += c;
        return all.left(64);
    }();
    QTest::newRow("every byte") << [] {
        QByteArray all;
        for (int c = 0; c < 256; ++c)
            all += static_cast<char>(c);
        return all;
    }();
    QTest::newRow("1 MB") << QByteArray(1 << 20, '/');
}

void TestTopicId::idIsOneSafeLevel()
{
    QFETCH(QByteArray, registration);
    const QString id = TopicId::FromRegistration(registration);
    QVERIFY(!id.isEmpty());
    QVERIFY(id.size() <= TopicId::kMaxTextLength * 3);
    for (const QChar c : id) {
        const bool allowed = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('%');
        QVERIFY2(allowed, qPrintable(id));
    }
}

void TestTopicId::describe()
{
    QCOMPARE(TopicId::Describe("DTU 7", 4), QStringLiteral("DTU 7"));
    QCOMPARE(TopicId::Describe(QByteArray("\x01\x02\x03", 3), 2), QStringLiteral("0102"));
}

void TestTopicId::registryNumbersDuplicates()
{
    TopicIdRegistry registry;
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A"));
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~2"));
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~3"));
    QCOMPARE(registry.Acquire("B"), QStringLiteral("B"));
    QCOMPARE(registry.Count(), 4);
    QVERIFY(registry.InUse("A~2"));
    QVERIFY(!registry.InUse("A~4"));
    QVERIFY(!registry.InUse("C"));
}

void TestTopicId::registryReusesLowestFree()
{
    TopicIdRegistry registry;
    for (int i = 0; i < 5; ++i)
        registry.Acquire("A");  // A, A~2 .. A~5
    registry.Release("A~3");
    registry.Release("A");
    QVERIFY(!registry.InUse("A"));
    QVERIFY(!registry.InUse("A~3"));
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A"));
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~3"));
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~6"));
    // Freeing from the top lets the numbers shrink back.
    registry.Release("A~6");
    registry.Release("A~5");
    registry.Release("A~4");
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~4"));
    QCOMPARE(registry.Count(), 4);  // A, A~2, A~3, A~4
}

void TestTopicId::registryReservesGateway()
{
    TopicIdRegistry registry;
    QVERIFY(registry.InUse("gateway"));
    QCOMPARE(registry.Count(), 0);
    QCOMPARE(registry.Acquire("gateway"), QStringLiteral("gateway~2"));
    registry.Release("gateway~2");
    registry.Release("gateway");
    QVERIFY(registry.InUse("gateway"));
    QCOMPARE(registry.Acquire("gateway"), QStringLiteral("gateway~2"));
}

void TestTopicId::registryIgnoresUnknownReleases()
{
    TopicIdRegistry registry;
    registry.Acquire("A");
    registry.Acquire("A");
    for (const char* id : {"A~3", "A~02", "A~1", "A~-2", "A~x", "B", "A~2~2"})
        registry.Release(QString::fromLatin1(id));
    QCOMPARE(registry.Count(), 2);
    registry.Release("A~2");
    registry.Release("A~2");  // twice: the second is ignored
    QCOMPARE(registry.Count(), 1);
    QCOMPARE(registry.Acquire("A"), QStringLiteral("A~2"));
}

void TestTopicId::registryForgetsBasesNoLongerUsed()
{
    TopicIdRegistry registry;
    for (int round = 0; round < 3; ++round) {
        QStringList ids;
        for (int i = 0; i < 1000; ++i)
            ids << registry.Acquire("X");
        QCOMPARE(ids.last(), QStringLiteral("X~1000"));
        for (const QString& id : ids)
            registry.Release(id);
        QCOMPARE(registry.Count(), 0);
        QVERIFY(!registry.InUse("X"));
    }
    QCOMPARE(registry.Acquire("X"), QStringLiteral("X"));
}

void TestTopicId::checkPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("ok");
    QTest::newRow("one level") << "dtu" << true;
    QTest::newRow("levels") << "site/7/dtu" << true;
    QTest::newRow("unicode") << QStringLiteral("站点/dtu") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plus") << "a/+/b" << false;
    QTest::newRow("hash") << "a/#" << false;
    QTest::newRow("leading slash") << "/dtu" << false;
    QTest::newRow("trailing slash") << "dtu/" << false;
    QTest::newRow("double slash") << "a//b" << false;
    QTest::newRow("system") << "$SYS" << false;
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << false;
    QTest::newRow("control") << "a\nb" << false;
    QTest::newRow("too long") << QString(GatewayTopics::kMaxPrefixBytes + 1, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(GatewayTopics::kMaxPrefixBytes, QLatin1Char('a')) << true;
}

void TestTopicId::checkPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, ok);
    QCOMPARE(GatewayTopics::CheckPrefix(prefix).isEmpty(), ok);
}

void TestTopicId::topics()
{
    QCOMPARE(GatewayTopics::GatewayStatus("a/b"), QByteArray("a/b/gateway/status"));
    QCOMPARE(GatewayTopics::Status("a/b", "X~2"), QByteArray("a/b/X~2/status"));
    QCOMPARE(GatewayTopics::Up("dtu", "X"), QByteArray("dtu/X/up"));
    QCOMPARE(GatewayTopics::Down("dtu", "X"), QByteArray("dtu/X/down"));
    QCOMPARE(GatewayTopics::DownFilter("dtu"), QByteArray("dtu/+/down"));
}

void TestTopicId::downId_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QString>("id");  // null: not a downlink topic
    QTest::newRow("device") << QByteArray("site/dtu/A~2/down") << QStringLiteral("A~2");
    QTest::newRow("escaped") << QByteArray("site/dtu/a%2Fb/down") << QStringLiteral("a%2Fb");
    QTest::newRow("other prefix") << QByteArray("site/xtu/A/down") << QString();
    QTest::newRow("prefix prefix") << QByteArray("site/dtux/A/down") << QString();
    QTest::newRow("two levels") << QByteArray("site/dtu/a/b/down") << QString();
    QTest::newRow("empty id") << QByteArray("site/dtu//down") << QString();
    QTest::newRow("up") << QByteArray("site/dtu/A/up") << QString();
}

void TestTopicId::downId()
{
    QFETCH(QByteArray, topic);
    QFETCH(QString, id);
    const std::optional<QString> found = GatewayTopics::DownId(QStringLiteral("site/dtu"), topic);
    QCOMPARE(found.has_value(), !id.isNull());
    if (found)
        QCOMPARE(*found, id);
}

QTEST_GUILESS_MAIN(TestTopicId)
#include "tst_gateway_topicid.moc"
