// The pages bound to the value: every field a fill shows is collected back unchanged, fills
// send nothing, and a read-back's fill reaches the pages through its steps.
#include "PageBench.h"

#include "ReadBackParser.h"
#include "SettingsText.h"

#include <QLineEdit>
#include <QTest>

// Each slot builds its own PageBench, so every test starts from empty values, an empty wire and no
// recorded boxes.
class TestPageBinder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void wholeSetRoundTrip();
    void centerFills();
    void readBackFillsThePages();
};

namespace {

// Fills one field from its text form the way the settings import does.
void FillFromText(PageBench& bench, ParamKey key, const QString& text)
{
    // The text goes through SettingsText::Fill with the key's info, so the import's rules apply
    // before the bench shows the fill's steps on the pages.
    bench.Fill([&](ParamFill& f) { SettingsText::Fill(f, DeviceParams::Info(key), text); });
}

// A value for every key, in text form, as the read-out gives it.
const QList<QPair<ParamKey, QString>> kWholeSet{
    {ParamKey::DUSER, "13800138000"},
    {ParamKey::DPSWD, "123456"},
    {ParamKey::BAUDRATE, "115200"},
    {ParamKey::CHECKBIT, QStringLiteral("偶")},
    {ParamKey::DATABIT, "9bit"},
    {ParamKey::BREAKBIT, "1.5bit"},
    {ParamKey::DEBUG, QStringLiteral("开")},
    {ParamKey::ITVTIME, "100"},
    {ParamKey::MAXPACKET, "200"},
    {ParamKey::GNOD, "CMNET"},
    {ParamKey::GUSER, QStringLiteral("用户")},
    {ParamKey::GPSWD, "pw"},
    {ParamKey::PDNSIP, "8.8.8.8"},
    {ParamKey::SDNSIP, "114.114.114.114"},
    {ParamKey::PCENTERADDR, "dtu.example.com"},
    {ParamKey::PCENTERPORT, "8800"},
    {ParamKey::PCENTERPROTOCOL, "UDP"},
    {ParamKey::SCENTERADDR, "10.0.0.2"},
    {ParamKey::SCENTERPORT, "9900"},
    {ParamKey::SCENTERPROTOCOL, "TCP"},
    {ParamKey::WORKTYPE, QStringLiteral("触发上线-数据触发-来电唤醒")},
    {ParamKey::REGENABLE, QStringLiteral("开")},
    {ParamKey::REGDATA, "H,01 02"},
    {ParamKey::HEARTTIME, "60"},
    {ParamKey::HEARTDATA, "ping"},
    {ParamKey::RECNTIME, "30"},
    {ParamKey::RECNTMAX, "0"},
    {ParamKey::IDLETIME, "600"},
    {ParamKey::SHUTENABLE, QStringLiteral("开")},
    {ParamKey::SHUTDATA, "H,FF"},
    {ParamKey::DEVSHOW, QStringLiteral("开")},
    {ParamKey::DEVICE, QStringLiteral("设备01")},
    {ParamKey::SMSCOM, QStringLiteral("开")},
};

}  // namespace

void TestPageBinder::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readOut");

    // One row per kWholeSet entry, named by the key's name; the expected read-out equals the
    // filled text, so each of these values must come back exactly.
    for (const auto& [key, value] : kWholeSet)
        QTest::newRow(DeviceParams::Info(key).name) << DeviceParams::Info(key).name << value << value;
    // Second values: the other states of lists, switches, payloads and work modes.
    QTest::newRow("BAUDRATE none") << "BAUDRATE"
                                   << ""
                                   << "";
    // A text that matches no entry of the list reads out empty rather than as given.
    QTest::newRow("CHECKBIT none") << "CHECKBIT"
                                   << "?"
                                   << "";
    // Unlike the empty baud rate, which reads out empty, an empty data-bit text reads out as
    // "none".
    QTest::newRow("DATABIT none") << "DATABIT"
                                  << ""
                                  << "none";
    QTest::newRow("DATABIT 8bit") << "DATABIT"
                                  << "8bit"
                                  << "8bit";
    QTest::newRow("BREAKBIT 2bit") << "BREAKBIT"
                                   << "2bit"
                                   << "2bit";
    QTest::newRow("DEBUG off") << "DEBUG" << QStringLiteral("关") << QStringLiteral("关");
    // A name in place of a numeric address still comes back unchanged.
    QTest::newRow("PDNSIP not an address") << "PDNSIP"
                                           << "dns.example"
                                           << "dns.example";
    QTest::newRow("WORKTYPE online") << "WORKTYPE" << QStringLiteral("实时在线") << QStringLiteral("实时在线");
    QTest::newRow("WORKTYPE standby") << "WORKTYPE" << QStringLiteral("休眠待机") << QStringLiteral("休眠待机");
    // A trigger mode with a single trigger comes back as its own text, beside the three-part mode
    // in kWholeSet.
    QTest::newRow("WORKTYPE sms") << "WORKTYPE" << QStringLiteral("触发上线-短信唤醒")
                                  << QStringLiteral("触发上线-短信唤醒");
    // A payload without the "H," prefix stays plain text through fill and collect.
    QTest::newRow("REGDATA plain") << "REGDATA"
                                   << "hello"
                                   << "hello";
    QTest::newRow("DEVICE hex") << "DEVICE"
                                << "H,3132"
                                << "H,3132";
    // An empty payload reads out empty.
    QTest::newRow("HEARTDATA empty") << "HEARTDATA"
                                     << ""
                                     << "";
    QTest::newRow("SMSCOM off") << "SMSCOM" << QStringLiteral("关") << QStringLiteral("关");
}

void TestPageBinder::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, readOut);
    // The bench is never shown here, so only the fill and collect path is exercised.
    PageBench bench;
    const auto k = DeviceParams::FindByName(key);
    QVERIFY(k);
    FillFromText(bench, *k, value);
    QCOMPARE(bench.ReadOut(*k), readOut);
    // A fill must send nothing to the device and open no box.
    QVERIFY(bench.host.wire.isEmpty());
    QVERIFY(bench.recorder.boxes.isEmpty());
}

void TestPageBinder::wholeSetRoundTrip()
{
    // All fields together: no fill disturbs another field.
    PageBench bench;
    // Here the window is shown, and every field is filled into the same bench before any read-out.
    QVERIFY(bench.Show(0));
    for (const auto& [key, value] : kWholeSet)
        FillFromText(bench, key, value);
    // The center choice is changed after all fills; every key must still read out its own value
    // afterwards.
    bench.center->SetCenterChoice(QStringLiteral("1"));
    for (const auto& [key, value] : kWholeSet)
        QCOMPARE(bench.ReadOut(key), value);
    QVERIFY(bench.host.wire.isEmpty());
    QVERIFY(bench.recorder.boxes.isEmpty());
}

void TestPageBinder::centerFills()
{
    // The primary address and port reach the page's edits; the other center keys the
    // window's texts only.
    PageBench bench;
    // Filling only the secondary address must leave the page's address edit empty, which the step
    // "text centerAddress " checks.
    bench.Fill([](ParamFill& f) { f.Text(ParamKey::SCENTERADDR, QStringLiteral("second")); });
    QVERIFY2(bench.Run({"text centerAddress "}), qPrintable(bench.error));
    bench.Fill([](ParamFill& f) {
        f.Text(ParamKey::PCENTERADDR, QStringLiteral("first"));
        f.Text(ParamKey::PCENTERPORT, QStringLiteral("1234"));
        f.Text(ParamKey::SCENTERPORT, QStringLiteral("4321"));
        f.Text(ParamKey::PCENTERPROTOCOL, QStringLiteral("UDP"));
        // The primary protocol gets both a text and an index: the list ends on index 1, while
        // centerText still finds "UDP" in the bound value.
        f.Index(ParamKey::PCENTERPROTOCOL, 1);
    });
    // The secondary keys are checked with centerText, straight from host.values.
    QVERIFY2(
        bench.Run({"text centerAddress first", "text centerPort 1234", "index protocol 1",
                   "centerText SCENTERADDR second", "centerText SCENTERPORT 4321", "centerText PCENTERPROTOCOL UDP"}),
        qPrintable(bench.error));
    QVERIFY(bench.host.wire.isEmpty());
}

void TestPageBinder::readBackFillsThePages()
{
    PageBench bench;
    QVERIFY(bench.Show(0));
    // A full read reply, one "+KEY:value" line per parameter, ending with the +READ:OK line.
    const QByteArray reply
        = "+DEBUG:ON\r\n+DUSER:13800138000\r\n+DPSWD:123456\r\n+BAUDRATE:9600\r\n+CHECKBIT:ODD\r\n"
          "+DATABIT:8\r\n+BREAKBIT:2\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:\r\n+GPSWD:\r\n"
          "+PDNSIP:1.2.3.4\r\n+SDNSIP:5.6.7.8\r\n+PCENTERADDR:dtu.example.com\r\n+PCENTERPORT:8800\r\n"
          "+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example.com\r\n+SCENTERPORT:9000\r\n+SCENTERPROTOCOL:UDP\r\n"
          "+WORKTYPE:DATAON,SMSON\r\n+REGENABLE:ON\r\n+REGDATA:H,0102\r\n+HEARTTIME:60\r\n+HEARTDATA:beat\r\n"
          "+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:600\r\n+SHUTENABLE:OFF\r\n+SHUTDATA:bye\r\n+DEVSHOW:OFF\r\n"
          "+DEVICE:H,31\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";
    // The parser fills through the same ParamFill, so the pages change only through the fill's
    // steps, and neither the wire nor a box may show anything.
    bench.Fill([&](ParamFill& f) { ReadBackParser::Run(reply, f); });
    QVERIFY(bench.host.wire.isEmpty());
    QVERIFY(bench.recorder.boxes.isEmpty());
    // Traced values: BAUDRATE 9600 shows as index 3 and CHECKBIT ODD as index 1, and DATABIT 8
    // shows as index 0. WORKTYPE DATAON,SMSON gives work mode 1 with the data and SMS triggers
    // checked and the ring trigger unchecked, and reads out as the combined trigger text.
    // SHUTENABLE and DEVSHOW OFF leave their edits disabled, and hex payloads show their digits
    // without "H,".
    QVERIFY2(bench.Run({"text userPhone 13800138000", "index baudRate 3",
                        "index checkBit 1",           "index dataBit 0",
                        "index breakBit 2",           "checked debug 1",
                        "index dnsChoice 0",          "text dnsAddress/field3 4",
                        "index centerChoice 0",       "text centerAddress dtu.example.com",
                        "index protocol 0",           "centerText SCENTERPROTOCOL UDP",
                        "index workMode 1",           "checked dataTrigger 1",
                        "checked smsTrigger 1",       "checked ringTrigger 0",
                        "hidden idleTime 0",          "checked regHex 1",
                        "text regData 0102",          "enabled shutData 0",
                        "enabled deviceId 0",         "checked deviceHex 1",
                        "text deviceId 31",           "readOut WORKTYPE 触发上线-数据触发-短信唤醒"}),
             qPrintable(bench.error));

    // The next focus remembers the filled text: only a later change is written.
    QVERIFY2(bench.Run({"focus userPhone", "leave", "focus packetInterval", "backspace", "leave"}),
             qPrintable(bench.error));
    // Leaving userPhone writes nothing because its text equals the filled one. One Backspace turns
    // the interval 50 into 5, and leaving sends only that one command.
    QCOMPARE(bench.host.wire, QByteArray("QK+ITVTIME=5\r\n"));
}

// QTEST_MAIN creates the application object that the widgets, focus and key events need.
QTEST_MAIN(TestPageBinder)
#include "tst_pages_binder.moc"
