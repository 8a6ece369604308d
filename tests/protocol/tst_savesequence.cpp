/*
 * Checks the paced line lists that BuildSaveSequence and BuildNetworkTest produce from a
 * ParamValues. Each line has its "QK+KEY=value\r\n" text, its pause in milliseconds, and an
 * optional stage that marks where a new page of settings starts. FilledValues gives every
 * parameter a device-form text, so the full save can be compared byte for byte. Joined
 * concatenates the lines for that comparison.
 */
#include "SaveSequence.h"
#include "SessionTexts.h"

#include <QTest>

namespace {

// Concatenates the line bytes only; pauses and stages are dropped.
QByteArray Joined(const QList<PacedLine>& lines)
{
    QByteArray all;
    for (const PacedLine& l : lines)
        all += l.line;
    return all;
}

// Every parameter filled, in device form.
ParamValues FilledValues()
{
    using K = ParamKey;
    ParamValues v;
    const QList<QPair<ParamKey, QString>> texts{
        {K::DUSER, "13800000000"},
        {K::DPSWD, "123456"},
        {K::BAUDRATE, "115200"},
        {K::CHECKBIT, "EVEN"},
        {K::DATABIT, "9bit"},
        {K::BREAKBIT, "1.5bit"},
        {K::DEBUG, "ON"},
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
        {K::REGENABLE, "ON"},
        {K::REGDATA, "3132"},
        {K::HEARTTIME, "60"},
        {K::HEARTDATA, "hb"},
        {K::RECNTIME, "30"},
        {K::RECNTMAX, "0"},
        {K::IDLETIME, "300"},
        {K::SHUTENABLE, "OFF"},
        {K::SHUTDATA, "bye"},
        {K::DEVSHOW, "ON"},
        {K::DEVICE, QStringLiteral("设备01")},
        {K::SMSCOM, "OFF"},
    };
    for (const auto& [key, text] : texts)
        v.SetText(key, text);
    // REGDATA's hex flag makes it go out as "H,3132"; SHUTDATA has no flag and is written as is.
    v.SetHex(K::REGDATA, true);
    // Online mode with no sources set yields the single line WORKTYPE=ONLINE.
    v.SetWork({DeviceParams::ModeOnline, {}});
    return v;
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
    const auto lines = BuildSaveSequence(FilledValues());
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
    // 34 lines: 32 parameter lines, one WORKTYPE line for online mode, and SAVE.
    QCOMPARE(lines.size(), 34);
    // Stages (and the window's status texts for them) stand before the first line of each page
    // and before the save.
    QStringList statuses;
    // The label is the line up to '='. QK+SAVE has no '=', so its last two bytes, the \r\n, are
    // cut instead.
    for (const PacedLine& l : lines)
        if (l.stage)
            statuses << QString::fromLatin1(
                            l.line.left(l.line.indexOf('=') > 0 ? l.line.indexOf('=') : l.line.size() - 2))
                    + QLatin1Char(' ') + SessionTexts::StageText(*l.stage);
    QCOMPARE(statuses,
             (QStringList{"QK+DUSER 正在保存用户界面配置...", "QK+GNOD 正在保存数据中心配置...",
                          "QK+WORKTYPE 正在保存工作参数配置...", "QK+DEVSHOW 正在保存扩展功能配置...",
                          "QK+SAVE 正在重启设备..."}));
}

void TestSaveSequence::emptyListsAndPacing()
{
    const ParamValues empty;  // nothing filled: lists without a selection, switches off
    QCOMPARE(empty.Text(ParamKey::DATABIT), QStringLiteral("none"));
    const auto lines = BuildSaveSequence(empty);
    // Still 34 lines, because an unset work mode writes one empty WORKTYPE line.
    QCOMPARE(lines.size(), 34);
    // Unselected lists write an empty value, except DATABIT, which writes "none", its text when
    // unset. An off switch writes OFF.
    QCOMPARE(lines[2].line, QByteArray("QK+BAUDRATE=\r\n"));
    QCOMPARE(lines[3].line, QByteArray("QK+CHECKBIT=\r\n"));
    QCOMPARE(lines[4].line, QByteArray("QK+DATABIT=none\r\n"));
    QCOMPARE(lines[5].line, QByteArray("QK+BREAKBIT=\r\n"));
    QCOMPARE(lines[6].line, QByteArray("QK+DEBUG=OFF\r\n"));
    QCOMPARE(lines[20].line, QByteArray("QK+WORKTYPE=\r\n"));
    int total = 0;
    for (const PacedLine& l : lines) {
        // Every line waits 100 ms, except PCENTERPORT at 150 and the final SAVE at 0.
        const int expected = l.line.startsWith("QK+PCENTERPORT=") ? 150 : (l.line == "QK+SAVE\r\n" ? 0 : 100);
        QCOMPARE(l.pauseMs, expected);
        total += l.pauseMs;
    }
    // 32 lines at 100 ms, one at 150 and SAVE at 0 give 3200 + 150 = 3350.
    QCOMPARE(total, 3350);
}

void TestSaveSequence::workType_data()
{
    // The work-mode list's index and the data, SMS and call sources.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("sources");
    QTest::addColumn<QByteArray>("lines");
    // Online (0) and standby (2) write one line each. Triggered (1) writes three lines, DATA, SMS
    // and RING, each ON or OFF from its source. A mode of -1 writes an empty value.
    QTest::newRow("always online") << 0 << "000" << QByteArray("QK+WORKTYPE=ONLINE\r\n");
    QTest::newRow("standby") << 2 << "000" << QByteArray("QK+WORKTYPE=NONE\r\n");
    QTest::newRow("data and call") << 1 << "101"
                                   << QByteArray("QK+WORKTYPE=DATAON\r\nQK+WORKTYPE=SMSOFF\r\nQK+WORKTYPE=RINGON\r\n");
    QTest::newRow("triggered, no source")
        << 1 << "000" << QByteArray("QK+WORKTYPE=DATAOFF\r\nQK+WORKTYPE=SMSOFF\r\nQK+WORKTYPE=RINGOFF\r\n");
    QTest::newRow("no mode chosen") << -1 << "000" << QByteArray("QK+WORKTYPE=\r\n");
}

void TestSaveSequence::workType()
{
    QFETCH(int, mode);
    QFETCH(QString, sources);
    QFETCH(QByteArray, lines);
    ParamValues v;
    // The characters of sources give the data, SMS and call flags in that order.
    v.SetWork({mode, {sources[0] == '1', sources[1] == '1', sources[2] == '1'}});
    QByteArray got;
    for (const PacedLine& l : BuildSaveSequence(v))
        if (l.line.startsWith("QK+WORKTYPE=")) {
            got += l.line;
            QCOMPARE(l.pauseMs, 100);
        }
    QCOMPARE(got, lines);
}

void TestSaveSequence::networkTest()
{
    // Only GNOD through the primary center protocol are sent, followed by QK+TEST; the secondary
    // center fields are left out.
    const auto lines = BuildNetworkTest(FilledValues());
    QCOMPARE(Joined(lines),
             QByteArray("QK+GNOD=CMNET\r\nQK+GUSER=user\r\nQK+GPSWD=pass\r\nQK+PDNSIP=1.2.3.4\r\n"
                        "QK+SDNSIP=5.6.7.8\r\nQK+PCENTERADDR=10.0.0.1\r\nQK+PCENTERPORT=8800\r\n"
                        "QK+PCENTERPROTOCOL=TCP\r\nQK+TEST\r\n"));
    // Only the first line carries a stage, and that stage is Testing.
    QCOMPARE(lines.first().stage, std::optional<SequenceStage>(SequenceStage::Testing));
    QCOMPARE(SessionTexts::StageText(*lines.first().stage), QStringLiteral("正在进行网络连接测试..."));
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY(!lines[i].stage);
    // Every line but QK+TEST waits 100 ms, PCENTERPORT included, unlike the 150 ms it gets in the
    // save sequence. The last line's pause is not checked.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].pauseMs, 100);
}

QTEST_GUILESS_MAIN(TestSaveSequence)
#include "tst_savesequence.moc"
