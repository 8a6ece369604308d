#include "FakeParamStore.h"
#include "SaveSequence.h"

#include <QTest>

namespace {

QByteArray Joined(const QList<PacedLine>& lines)
{
    QByteArray all;
    for (const PacedLine& l : lines)
        all += l.line;
    return all;
}

// Pages as the read-outs report them: everything filled.
void FillAll(FakeParamStore& s)
{
    using K = ParamKey;
    s.scriptedReadOuts = {
        {K::DUSER, "13800000000"},
        {K::DPSWD, "123456"},
        {K::BAUDRATE, "115200"},
        {K::CHECKBIT, QStringLiteral("偶")},
        {K::DATABIT, "9bit"},
        {K::BREAKBIT, "1.5bit"},
        {K::DEBUG, QStringLiteral("开")},
        {K::ITVTIME, "50"},
        {K::MAXPACKET, "200"},
        {K::GNOD, "CMNET"},
        {K::GUSER, "user"},
        {K::GPSWD, "pass"},
        {K::PDNSIP, "1.2.3.4"},
        {K::SDNSIP, "5.6.7.8"},
        {K::PCENTERADDR, "10.0.0.1"},
        {K::PCENTERPORT, "8800"},
        {K::PCENTERPROTOCOL, "TCP"},
        {K::SCENTERADDR, "up.example"},
        {K::SCENTERPORT, "9000"},
        {K::SCENTERPROTOCOL, "UDP"},
        {K::WORKTYPE, QStringLiteral("实时在线")},
        {K::REGENABLE, QStringLiteral("开")},
        {K::REGDATA, "H,3132"},
        {K::HEARTTIME, "60"},
        {K::HEARTDATA, "hb"},
        {K::RECNTIME, "30"},
        {K::RECNTMAX, "0"},
        {K::IDLETIME, "300"},
        {K::SHUTENABLE, QStringLiteral("关")},
        {K::SHUTDATA, "bye"},
        {K::DEVSHOW, QStringLiteral("开")},
        {K::DEVICE, QStringLiteral("设备01")},
        {K::SMSCOM, QStringLiteral("关")},
    };
}

}  // namespace

class TestSaveSequence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveWritesEveryParameter();
    void emptyListsAndPacing();
    void workType_data();
    void workType();
    void networkTest();
};

void TestSaveSequence::saveWritesEveryParameter()
{
    FakeParamStore s;
    FillAll(s);
    const auto lines = BuildSaveSequence(s);
    QCOMPARE(Joined(lines),
             QByteArray("QK+DUSER=13800000000\r\nQK+DPSWD=123456\r\nQK+BAUDRATE=115200\r\nQK+CHECKBIT=EVEN\r\n"
                        "QK+DATABIT=9bit\r\nQK+BREAKBIT=1.5bit\r\nQK+DEBUG=ON\r\nQK+ITVTIME=50\r\nQK+MAXPACKET=200\r\n"
                        "QK+GNOD=CMNET\r\nQK+GUSER=user\r\nQK+GPSWD=pass\r\nQK+PDNSIP=1.2.3.4\r\nQK+SDNSIP=5.6.7.8\r\n"
                        "QK+PCENTERADDR=10.0.0.1\r\nQK+PCENTERPORT=8800\r\nQK+PCENTERPROTOCOL=TCP\r\n"
                        "QK+SCENTERADDR=up.example\r\nQK+SCENTERPORT=9000\r\nQK+SCENTERPROTOCOL=UDP\r\n"
                        "QK+WORKTYPE=ONLINE\r\nQK+REGENABLE=ON\r\nQK+REGDATA=H,3132\r\nQK+HEARTTIME=60\r\n"
                        "QK+HEARTDATA=hb\r\nQK+RECNTIME=30\r\nQK+RECNTMAX=0\r\nQK+IDLETIME=300\r\nQK+SHUTENABLE=OFF\r\n"
                        "QK+SHUTDATA=bye\r\nQK+DEVSHOW=ON\r\nQK+DEVICE=\xc9\xe8\xb1\xb8"
                        "01\r\nQK+SMSCOM=OFF\r\nQK+SAVE\r\n"));
    QCOMPARE(lines.size(), 34);
    // Status texts stand before the first line of each page and before the save.
    QStringList statuses;
    for (const PacedLine& l : lines)
        if (!l.statusBefore.isEmpty())
            statuses << QString::fromLatin1(
                            l.line.left(l.line.indexOf('=') > 0 ? l.line.indexOf('=') : l.line.size() - 2))
                    + QLatin1Char(' ') + l.statusBefore;
    QCOMPARE(statuses,
             (QStringList{"QK+DUSER 正在保存用户界面配置...", "QK+GNOD 正在保存数据中心配置...",
                          "QK+WORKTYPE 正在保存工作参数配置...", "QK+DEVSHOW 正在保存扩展功能配置...",
                          "QK+SAVE 正在重启设备..."}));
}

void TestSaveSequence::emptyListsAndPacing()
{
    FakeParamStore s;  // nothing filled: read-outs are "" except the data bits' "none"
    s.scriptedReadOuts[ParamKey::DATABIT] = QStringLiteral("none");
    const auto lines = BuildSaveSequence(s);
    QCOMPARE(lines.size(), 34);
    QCOMPARE(lines[2].line, QByteArray("QK+BAUDRATE=\r\n"));
    QCOMPARE(lines[3].line, QByteArray("QK+CHECKBIT=\r\n"));
    QCOMPARE(lines[4].line, QByteArray("QK+DATABIT=none\r\n"));
    QCOMPARE(lines[5].line, QByteArray("QK+BREAKBIT=\r\n"));
    QCOMPARE(lines[6].line, QByteArray("QK+DEBUG=OFF\r\n"));
    QCOMPARE(lines[20].line, QByteArray("QK+WORKTYPE=\r\n"));
    int total = 0;
    for (const PacedLine& l : lines) {
        const int expected = l.line.startsWith("QK+PCENTERPORT=") ? 150 : (l.line == "QK+SAVE\r\n" ? 0 : 100);
        QCOMPARE(l.pauseMs, expected);
        total += l.pauseMs;
    }
    QCOMPARE(total, 3350);
}

void TestSaveSequence::workType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("always online") << QStringLiteral("实时在线") << QByteArray("QK+WORKTYPE=ONLINE\r\n");
    QTest::newRow("standby") << QStringLiteral("休眠待机") << QByteArray("QK+WORKTYPE=NONE\r\n");
    QTest::newRow("data and call") << QStringLiteral("触发上线-数据触发-来电唤醒")
                                   << QByteArray("QK+WORKTYPE=DATAON\r\nQK+WORKTYPE=SMSOFF\r\nQK+WORKTYPE=RINGON\r\n");
    QTest::newRow("triggered, no source")
        << QStringLiteral("触发上线")
        << QByteArray("QK+WORKTYPE=DATAOFF\r\nQK+WORKTYPE=SMSOFF\r\nQK+WORKTYPE=RINGOFF\r\n");
    QTest::newRow("unknown text") << QStringLiteral("其他") << QByteArray("QK+WORKTYPE=\r\n");
}

void TestSaveSequence::workType()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, lines);
    FakeParamStore s;
    s.scriptedReadOuts[ParamKey::WORKTYPE] = text;
    QByteArray got;
    for (const PacedLine& l : BuildSaveSequence(s))
        if (l.line.startsWith("QK+WORKTYPE=")) {
            got += l.line;
            QCOMPARE(l.pauseMs, 100);
        }
    QCOMPARE(got, lines);
}

void TestSaveSequence::networkTest()
{
    FakeParamStore s;
    FillAll(s);
    const auto lines = BuildNetworkTest(s);
    QCOMPARE(Joined(lines),
             QByteArray("QK+GNOD=CMNET\r\nQK+GUSER=user\r\nQK+GPSWD=pass\r\nQK+PDNSIP=1.2.3.4\r\n"
                        "QK+SDNSIP=5.6.7.8\r\nQK+PCENTERADDR=10.0.0.1\r\nQK+PCENTERPORT=8800\r\n"
                        "QK+PCENTERPROTOCOL=TCP\r\nQK+TEST\r\n"));
    QCOMPARE(lines.first().statusBefore, QStringLiteral("正在进行网络连接测试..."));
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].pauseMs, 100);
}

QTEST_GUILESS_MAIN(TestSaveSequence)
#include "tst_savesequence.moc"
