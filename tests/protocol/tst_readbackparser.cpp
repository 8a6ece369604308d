/*
 * Checks that the read-back parser turns a device's "+KEY:value" reply text into an ordered list
 * of fill calls on ParamFill, and into stored values in ParamValues. Most tests build a
 * ParamValues, wrap it in a ParamFill, run ReadBackParser::Run over the text, and compare the
 * recorded steps as rendered by FillCalls. The last test goes through ReplyDispatcher with a
 * RecordingTarget instead. It shows that parsing starts only from a batch that holds "+READ:OK".
 */
#include "ReadBackParser.h"
#include "FillSteps.h"
#include "RecordingTarget.h"
#include "ReplyDispatcher.h"

#include <QTest>

class TestReadBackParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void value_data();
    void value();
    void fullReadBackInOrder();
    void earlierBatchIsNotParsed();
};

void TestReadBackParser::value_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("filter");  // calls that contain this text
    QTest::addColumn<QStringList>("calls");

    // Each row but the no-line-end one ends with this terminator line, so the text has the shape
    // of a full read-back reply.
    const QByteArray end("+READ:OK\r\n");
    // List values map to an index by exact text: 115200 gives 7 and 9600 gives 3. A trailing blank
    // makes the text match no entry, so the index is -1 rather than the index of a trimmed match.
    QTest::newRow("baud 115200") << "+BAUDRATE:115200\r\n" + end << "BAUDRATE" << QStringList{"FillIndex(BAUDRATE, 7)"};
    QTest::newRow("baud with trailing blank")
        << "+BAUDRATE:115200 \r\n" + end << "BAUDRATE" << QStringList{"FillIndex(BAUDRATE, -1)"};
    // DATABIT is read as the bare number: 8 is index 0 and 9 is index 1. The form "8bit" is not
    // accepted on read, even though the stored text later carries the "bit" suffix.
    QTest::newRow("databit 8") << "+DATABIT:8\r\n" + end << "DATABIT" << QStringList{"FillIndex(DATABIT, 0)"};
    QTest::newRow("databit 8bit") << "+DATABIT:8bit\r\n" + end << "DATABIT" << QStringList{"FillIndex(DATABIT, -1)"};
    // BREAKBIT works the same way: 1.5 is index 1, and 2 is index 2 in the full test below.
    // CHECKBIT gives ODD 1 and EVEN 2.
    QTest::newRow("breakbit 1.5") << "+BREAKBIT:1.5\r\n" + end << "BREAKBIT" << QStringList{"FillIndex(BREAKBIT, 1)"};
    QTest::newRow("checkbit ODD") << "+CHECKBIT:ODD\r\n" + end << "CHECKBIT" << QStringList{"FillIndex(CHECKBIT, 1)"};
    // Switches compare case-sensitively: only "ON" gives 1, and "on" falls to 0 like any other
    // text.
    QTest::newRow("debug ON") << "+DEBUG:ON\r\n" + end << "DEBUG" << QStringList{"FillSwitch(DEBUG, 1)"};
    QTest::newRow("debug lower-case on") << "+DEBUG:on\r\n" + end << "DEBUG" << QStringList{"FillSwitch(DEBUG, 0)"};
    // A payload is hex only when its value starts with "H,". The prefix sets the hex flag and is
    // stripped from the text, so "H,0102" fills 0102 with flag 1.
    QTest::newRow("payload hex") << "+REGDATA:H,0102\r\n" + end << "REGDATA"
                                 << QStringList{"FillHex(REGDATA, 1)", "FillText(REGDATA, 0102)"};
    // An "H," anywhere but at the start leaves the flag at 0 and the text whole.
    QTest::newRow("payload H, inside") << "+REGDATA:01H,02\r\n" + end << "REGDATA"
                                       << QStringList{"FillHex(REGDATA, 0)", "FillText(REGDATA, 01H,02)"};
    // With an empty filter every non-Fill call is kept, so SetCenterChoice(1) shows up even though
    // the text holds no center field. ClearTriggers comes before the modes, and each
    // comma-separated word gives one SetWorkMode: DATAON 1, SMSON 2, ONLINE 0, NONE 4.
    QTest::newRow("dataon smson") << "+WORKTYPE:DATAON,SMSON\r\n"
            + end << "" << QStringList{"SetCenterChoice(1)", "ClearTriggers()", "SetWorkMode(1)", "SetWorkMode(2)"};
    QTest::newRow("online with none") << "+WORKTYPE:ONLINE,NONE\r\n"
            + end << "" << QStringList{"SetCenterChoice(1)", "ClearTriggers()", "SetWorkMode(0)", "SetWorkMode(4)"};
    QTest::newRow("dataon with none") << "+WORKTYPE:DATAON,NONE\r\n"
            + end << "" << QStringList{"SetCenterChoice(1)", "ClearTriggers()", "SetWorkMode(1)", "SetWorkMode(4)"};
    // DNS values are passed through as written, with no address check.
    QTest::newRow("dns zeros") << "+PDNSIP:0.0.0.0\r\n" + end << "PDNSIP" << QStringList{"FillDns(PDNSIP, 0.0.0.0)"};
    QTest::newRow("dns not an address") << "+PDNSIP:dns.example\r\n" + end << "PDNSIP"
                                        << QStringList{"FillDns(PDNSIP, dns.example)"};
    // An absent key produces no call at all, so the field keeps whatever it held before.
    QTest::newRow("missing key leaves the field") << "+DPSWD:123456\r\n" + end << "DUSER" << QStringList();
    // A key that is present but has no following \r\n still produces a call, with empty text.
    // Compare the row above, where the key is absent and nothing is called.
    QTest::newRow("no line end gives empty")
        << QByteArray("+READ:OK +DUSER:123") << "DUSER" << QStringList{"FillText(DUSER, )"};
    // Only the first line with a key is read; later duplicates are ignored.
    QTest::newRow("first occurrence counts")
        << "+DUSER:1\r\n+DUSER:2\r\n" + end << "DUSER" << QStringList{"FillText(DUSER, 1)"};
    // The single character after the key is skipped whatever it is, so "=" works like ":".
    QTest::newRow("any separator") << "+DUSER=5\r\n" + end << "DUSER" << QStringList{"FillText(DUSER, 5)"};
    // Non-ASCII value bytes are expected back as decoded text in the call, not as raw bytes.
    QTest::newRow("GBK value") << "+GNOD:\xd6\xd0\xb9\xfa\r\n" + end << "GNOD" << QStringList{"FillText(GNOD, 中国)"};
    // Only the primary center protocol also selects a list entry (UDP is 1, TCP is 0 in the full
    // test). The secondary protocol gets its text alone.
    QTest::newRow("primary protocol fills list too")
        << "+PCENTERPROTOCOL:UDP\r\n" + end << "PCENTERPROTOCOL"
        << QStringList{"FillText(PCENTERPROTOCOL, UDP)", "FillIndex(PCENTERPROTOCOL, 1)"};
    QTest::newRow("secondary protocol text only")
        << "+SCENTERPROTOCOL:UDP\r\n" + end << "SCENTERPROTOCOL" << QStringList{"FillText(SCENTERPROTOCOL, UDP)"};
}

void TestReadBackParser::value()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, filter);
    QFETCH(QStringList, calls);
    ParamValues values;
    ParamFill fill(values);
    ReadBackParser::Run(text, fill);
    QStringList got;
    // A call is kept when it contains "(" followed by the filter key, so DUSER does not also match
    // GUSER. An empty filter keeps the calls that do not start with "Fill".
    for (const QString& c : FillCalls(fill.Steps()))
        if (filter.isEmpty() ? !c.startsWith(QLatin1String("Fill")) : c.contains(QLatin1Char('(') + filter))
            got << c;
    QCOMPARE(got, calls);
}

void TestReadBackParser::fullReadBackInOrder()
{
    // The keys come in the device's order, but the expected calls follow the parser's own order.
    // DEBUG is filled first, and SetCenterChoice(1) comes between the primary and secondary center
    // fields.
    const QByteArray text
        = "+DUSER:13800000000\r\n+DPSWD:123456\r\n+BAUDRATE:9600\r\n+CHECKBIT:EVEN\r\n+DATABIT:9\r\n+BREAKBIT:2\r\n"
          "+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:u\r\n+GPSWD:p\r\n"
          "+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:10.0.0.1\r\n+PCENTERPORT:8800\r\n"
          "+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n+SCENTERPROTOCOL:UDP\r\n"
          "+WORKTYPE:RINGON\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n+HEARTTIME:60\r\n+HEARTDATA:hb\r\n"
          "+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n"
          "+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";
    ParamValues values;
    ParamFill fill(values);
    ReadBackParser::Run(text, fill);
    const QStringList expected{"FillSwitch(DEBUG, 1)",
                               "FillText(DUSER, 13800000000)",
                               "FillText(DPSWD, 123456)",
                               "FillIndex(BAUDRATE, 3)",
                               "FillIndex(CHECKBIT, 2)",
                               "FillIndex(DATABIT, 1)",
                               "FillIndex(BREAKBIT, 2)",
                               "FillText(ITVTIME, 50)",
                               "FillText(MAXPACKET, 255)",
                               "FillText(GNOD, CMNET)",
                               "FillText(GUSER, u)",
                               "FillText(GPSWD, p)",
                               "FillDns(PDNSIP, 114.114.114.114)",
                               "FillDns(SDNSIP, 8.8.8.8)",
                               "FillText(PCENTERADDR, 10.0.0.1)",
                               "FillText(PCENTERPORT, 8800)",
                               "FillText(PCENTERPROTOCOL, TCP)",
                               "FillIndex(PCENTERPROTOCOL, 0)",
                               "SetCenterChoice(1)",
                               "FillText(SCENTERADDR, up.example)",
                               "FillText(SCENTERPORT, 9000)",
                               "FillText(SCENTERPROTOCOL, UDP)",
                               "ClearTriggers()",
                               "SetWorkMode(3)",
                               "FillSwitch(REGENABLE, 1)",
                               "FillHex(REGDATA, 1)",
                               "FillText(REGDATA, 3132)",
                               "FillText(HEARTTIME, 60)",
                               "FillHex(HEARTDATA, 0)",
                               "FillText(HEARTDATA, hb)",
                               "FillText(RECNTIME, 30)",
                               "FillText(RECNTMAX, 0)",
                               "FillText(IDLETIME, 300)",
                               "FillSwitch(SHUTENABLE, 0)",
                               "FillHex(SHUTDATA, 1)",
                               "FillText(SHUTDATA, FF)",
                               "FillSwitch(DEVSHOW, 1)",
                               "FillHex(DEVICE, 0)",
                               "FillText(DEVICE, dev01)",
                               "FillSwitch(SMSCOM, 0)"};
    QCOMPARE(FillCalls(fill.Steps()), expected);
    // The value in device form: lists as written, switches, payload text and flag, work type.
    QCOMPARE(values.Text(ParamKey::DATABIT), QStringLiteral("9bit"));
    QCOMPARE(values.Text(ParamKey::BREAKBIT), QStringLiteral("2bit"));
    QCOMPARE(values.Text(ParamKey::DEBUG), QStringLiteral("ON"));
    QCOMPARE(values.Text(ParamKey::REGDATA), QStringLiteral("3132"));
    QVERIFY(values.Hex(ParamKey::REGDATA));
    // RINGON alone gives triggered mode with only the third source on. The SetWorkMode(3) call
    // above is a separate record from this stored form.
    QCOMPARE(values.Work(), (WorkType{DeviceParams::ModeTriggered, {false, false, true}}));
    QCOMPARE(values.Text(ParamKey::SCENTERPROTOCOL), QStringLiteral("UDP"));
}

void TestReadBackParser::earlierBatchIsNotParsed()
{
    // A pause inside the read-back splits it: only the batch holding "+READ:OK" is parsed.
    RecordingTarget w;
    // The dispatcher is fed one batch at a time; no fill happens until a batch carries +READ:OK.
    ReplyDispatcher d(w);
    d.ProcessBatch("+DUSER:13800000000\r\n");
    QVERIFY(w.fillCalls.isEmpty());
    // The parser sees only this batch's text, so DPSWD is filled and DUSER from the earlier batch
    // never appears, not even as an empty fill.
    d.ProcessBatch("+DPSWD:654321\r\n+READ:OK\r\n");
    QVERIFY(w.fillCalls.contains(QStringLiteral("FillText(DPSWD, 654321)")));
    for (const QString& c : w.fillCalls)
        QVERIFY2(!c.contains(QLatin1String("DUSER")), qPrintable(c));
}

QTEST_GUILESS_MAIN(TestReadBackParser)
#include "tst_readbackparser.moc"
