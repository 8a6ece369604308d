// The work-parameters page: work mode layouts, trigger boxes, switches, the packets written
// in three pieces with the "H," marker, and the numbers with their bounds.
#include "PageBench.h"

#include <QTest>

using Steps = QStringList;

namespace {

// objectNames of the controls that differ between the two layouts.
const QStringList kOnlineOnly{"heartTimeLabel",    "heartTime",       "heartDataLabel",
                              "heartData",         "heartHex",        "reconnectIntervalLabel",
                              "reconnectInterval", "reconnectUnit",   "reconnectMaxLabel",
                              "reconnectMax",      "reconnectMaxNote"};
// Lists the controls only the triggered layout shows. Together with kOnlineOnly, these are the
// controls whose hidden state flips between the two layouts.
const QStringList kTriggeredOnly{"dataTrigger",     "smsTrigger", "ringTrigger",   "idleTimeLabel", "idleTime",
                                 "shutEnableLabel", "shutEnable", "shutDataLabel", "shutData",      "shutHex"};

// Builds check steps for one layout. Online shows every kOnlineOnly control and hides every
// kTriggeredOnly one; triggered does the reverse. For example, LayoutIs(false) gives "hidden
// heartTime 1" and "hidden dataTrigger 0".
Steps LayoutIs(bool online)
{
    Steps steps;
    for (const QString& name : kOnlineOnly)
        steps << QStringLiteral("hidden %1 %2").arg(name).arg(online ? 0 : 1);
    for (const QString& name : kTriggeredOnly)
        steps << QStringLiteral("hidden %1 %2").arg(name).arg(online ? 1 : 0);
    return steps;
}

// These are the boxes expected in bench.recorder.boxes after the SMS and ring triggers are ticked.
const QString kSmsReminder = QStringLiteral("!短信唤醒方式请设置用户电话为11位手机号码，用户密码为6位数字有效！");
const QString kRingReminder = QStringLiteral("!来电唤醒方式请设置用户电话为11位手机号码有效！");

}  // namespace

class TestWorkPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startingLook();
    void actions_data();
    void actions();
};

// Checks the page before any fill. This is not LayoutIs(true): the three trigger boxes start
// visible along with the online rows, while the idle and log-off rows are hidden.
void TestWorkPage::startingLook()
{
    PageBench bench;
    // The always-online rows, with the trigger boxes shown as laid out and the log-off rows
    // and its HEX box hidden.
    Steps steps;
    for (const QString& name : kOnlineOnly)
        steps << "hidden " + name + " 0";
    for (const QString& name : QStringList{"dataTrigger", "smsTrigger", "ringTrigger"})
        steps << "hidden " + name + " 0";
    for (const QString& name : QStringList{"idleTimeLabel", "idleTime", "shutEnableLabel", "shutEnable",
                                           "shutDataLabel", "shutData", "shutHex"})
        steps << "hidden " + name + " 1";
    // No mode is chosen, so WORKTYPE reads out empty. The unchecked switches read out as 关, yet
    // regData and regHex start enabled, unlike after the registration switch is unticked.
    steps << "hidden workMode 0"
          << "hidden regEnable 0"
          << "hidden regData 0"
          << "hidden regHex 0"
          << "index workMode -1"
          << "checked regEnable 0"
          << "checked dataTrigger 0"
          << "text regData "
          << "enabled regData 1"
          << "enabled regHex 1"
          << "readOut WORKTYPE "
          << "readOut REGENABLE 关"
          << "readOut SHUTENABLE 关";
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
}

void TestWorkPage::actions_data()
{
    // Each row gives the steps run on the work page, the bytes expected on the wire in order, and
    // the boxes expected in order.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("boxes");

    const QString range = QStringLiteral("!输入超出规定范围，请重新输入！");
    const QString length = QStringLiteral("!输入超出规定长度，请重新输入！");
    // This is the box recorded for a write while the port is closed.
    const QString closed = QStringLiteral("X") + FakePageHost::kClosedText;

    // Work mode.
    QTest::newRow("triggered sends nothing, data trigger sends")
        << Steps{"choose workMode 1"} + LayoutIs(false) + Steps{"click dataTrigger"}
        << QByteArray("QK+WORKTYPE=DATAON\r\n") << QStringList();
    // Choosing index 1 (triggered) writes nothing, as the row above shows, so only the return to
    // index 0 puts ONLINE on the wire.
    QTest::newRow("online") << Steps{"choose workMode 1", "choose workMode 0"} + LayoutIs(true)
                            << QByteArray("QK+WORKTYPE=ONLINE\r\n") << QStringList();
    // Standby (index 2) writes NONE but keeps the previous mode's layout and ticks. The earlier
    // SMS tick gives its reminder once.
    QTest::newRow("standby keeps the triggered layout")
        << Steps{"choose workMode 1", "click smsTrigger", "choose workMode 2", "checked smsTrigger 1"} + LayoutIs(false)
        << QByteArray("QK+WORKTYPE=SMSON\r\nQK+WORKTYPE=NONE\r\n") << QStringList{kSmsReminder};
    QTest::newRow("standby keeps the online layout")
        << Steps{"choose workMode 0", "choose workMode 2"} + LayoutIs(true)
        << QByteArray("QK+WORKTYPE=ONLINE\r\nQK+WORKTYPE=NONE\r\n") << QStringList();

    // Triggers: the line first, then the reminder; unticking sends the off line.
    QTest::newRow("sms trigger with empty user phone")
        << Steps{"click smsTrigger", "click smsTrigger"} << QByteArray("QK+WORKTYPE=SMSON\r\nQK+WORKTYPE=SMSOFF\r\n")
        << QStringList{kSmsReminder};
    // A reminder follows only the ticking click; unticking sends the OFF line with no box.
    QTest::newRow("ring trigger") << Steps{"click ringTrigger", "click ringTrigger"}
                                  << QByteArray("QK+WORKTYPE=RINGON\r\nQK+WORKTYPE=RINGOFF\r\n")
                                  << QStringList{kRingReminder};
    // The data trigger gives no reminder.
    QTest::newRow("data trigger off") << Steps{"click dataTrigger", "click dataTrigger"}
                                      << QByteArray("QK+WORKTYPE=DATAON\r\nQK+WORKTYPE=DATAOFF\r\n") << QStringList();
    // The read-out joins the mode and the ticked sources with "-", SMS before ring. This is the
    // same form the settings file uses for the work mode.
    QTest::newRow("read-out of two triggers")
        << Steps{"choose workMode 1", "click smsTrigger", "click ringTrigger",
                 "readOut WORKTYPE 触发上线-短信唤醒-来电唤醒"}
        << QByteArray("QK+WORKTYPE=SMSON\r\nQK+WORKTYPE=RINGON\r\n") << QStringList{kSmsReminder, kRingReminder};

    // Work-mode fills.
    QTest::newRow("fill sms and ring")
        << Steps{"clearTriggers",         "workMode 2",           "workMode 3",           "index workMode 1",
                 "checked dataTrigger 0", "checked smsTrigger 1", "checked ringTrigger 1"}
            + LayoutIs(false)
        << QByteArray() << QStringList();
    // Fill codes are not combo indices. Code 0 gives index 0, codes 2 and 3 tick SMS and ring
    // under index 1, and code 4 gives index 2 and keeps the layout set before it. Filling 0 or 4
    // after 1 leaves dataTrigger unticked, and no fill writes to the wire.
    QTest::newRow("fill online clears triggers")
        << Steps{"workMode 1", "workMode 0", "index workMode 0", "checked dataTrigger 0"} + LayoutIs(true)
        << QByteArray() << QStringList();
    QTest::newRow("fill none clears triggers, layout stays")
        << Steps{"workMode 1", "workMode 4", "index workMode 2", "checked dataTrigger 0", "readOut WORKTYPE 休眠待机"}
            + LayoutIs(false)
        << QByteArray() << QStringList();

    // Switches.
    QTest::newRow("registration switch") << Steps{"click regEnable", "enabled regData 1", "enabled regHex 1",
                                                  "click regEnable", "enabled regData 0", "enabled regHex 0"}
                                         << QByteArray("QK+REGENABLE=ON\r\nQK+REGENABLE=OFF\r\n") << QStringList();
    // The log-off controls belong to the triggered layout, so the mode is chosen first. The switch
    // then enables and disables shutData and shutHex.
    QTest::newRow("shutdown switch") << Steps{"choose workMode 1", "click shutEnable",   "enabled shutData 1",
                                              "click shutEnable",  "enabled shutData 0", "enabled shutHex 0"}
                                     << QByteArray("QK+SHUTENABLE=ON\r\nQK+SHUTENABLE=OFF\r\n") << QStringList();
    // fillSwitch sets a switch and the enabled state of its data controls without writing. The
    // last REGENABLE fill was 1, so it reads out 开.
    QTest::newRow("switch fills") << Steps{"fillSwitch REGENABLE 0",  "enabled regData 0",
                                           "fillSwitch REGENABLE 1",  "enabled regHex 1",
                                           "fillSwitch SHUTENABLE 0", "enabled shutHex 0",
                                           "readOut REGENABLE 开",    "readOut SHUTENABLE 关"}
                                  << QByteArray() << QStringList();

    // Packets: prefix, the text's bytes, line end; HEX adds "H," and changes nothing else.
    QTest::newRow("registration data typed")
        << Steps{"focus regData", "type LOGIN", "leave"} << QByteArray("QK+REGDATA=LOGIN\r\n") << QStringList();
    // Ticking the HEX box rewrites the current text with "H," in front, and unticking rewrites it
    // without; the text itself is unchanged.
    QTest::newRow("hex box ticked and unticked")
        << Steps{"fill REGDATA 01 02 0a", "click regHex", "click regHex"}
        << QByteArray("QK+REGDATA=H,01 02 0a\r\nQK+REGDATA=01 02 0a\r\n") << QStringList();
    // The registration switch starts unticked, yet the HEX box still writes.
    QTest::newRow("hex box with the switch off writes")
        << Steps{"fill REGDATA 7E", "click regHex"} << QByteArray("QK+REGDATA=H,7E\r\n") << QStringList();
    // The typed text is written plain first, then again with "H," when the box is ticked, and the
    // read-out carries the marker.
    QTest::newRow("typed then hex ticked writes twice")
        << Steps{"focus regData", "type AB", "click regHex", "readOut REGDATA H,AB"}
        << QByteArray("QK+REGDATA=AB\r\nQK+REGDATA=H,AB\r\n") << QStringList();
    // Focusing and leaving with the text unchanged writes nothing, even with the HEX box ticked by
    // a fill.
    QTest::newRow("unchanged data with hex writes nothing")
        << Steps{"fill HEARTDATA FE", "fillHex HEARTDATA 1", "focus heartData", "leave"} << QByteArray()
        << QStringList();
    QTest::newRow("heartbeat data with hex") << Steps{"fillHex HEARTDATA 1", "focus heartData", "type 00FF", "leave"}
                                             << QByteArray("QK+HEARTDATA=H,00FF\r\n") << QStringList();
    QTest::newRow("shutdown data") << Steps{"choose workMode 1", "focus shutData", "type bye", "leave", "click shutHex"}
                                   << QByteArray("QK+SHUTDATA=bye\r\nQK+SHUTDATA=H,bye\r\n") << QStringList();
    // The text goes out as its GBK bytes after "H,"; the box adds only the marker.
    QTest::newRow("Chinese packet as GBK") << Steps{"fill REGDATA 注册", "click regHex"}
                                           << QByteArray("QK+REGDATA=H,\xd7\xa2\xb2\xe1\r\n") << QStringList();
    // Erasing to empty still commits, as a line with an empty value.
    QTest::newRow("packet emptied") << Steps{"fill REGDATA x", "focus regData", "erase", "leave"}
                                    << QByteArray("QK+REGDATA=\r\n") << QStringList();
    // An 81-byte fill is over the limit, so the edit is emptied, the length box shows and nothing
    // is written. The next row shows 80 bytes are kept.
    QTest::newRow("over-long filled registration data")
        << Steps{"fill REGDATA " + QString(81, QLatin1Char('a')), "text regData "} << QByteArray()
        << QStringList{length};
    QTest::newRow("registration data of 80 kept")
        << Steps{"fill REGDATA " + QString(80, QLatin1Char('a')), "readOut REGDATA " + QString(80, QLatin1Char('a'))}
        << QByteArray() << QStringList();
    // A 31-byte heartbeat fill is over its limit and is emptied the same way.
    QTest::newRow("over-long filled heartbeat data")
        << Steps{"fill HEARTDATA " + QString(31, QLatin1Char('a')), "text heartData "} << QByteArray()
        << QStringList{length};
    // With the port closed, each commit (the typed text and the HEX click) records one closed-port
    // box and writes nothing.
    QTest::newRow("port closed: data commit ends at the write")
        << Steps{"closePort", "focus regData", "type A", "leave", "click regHex"} << QByteArray()
        << QStringList{closed, closed};

    // Numbers and their bounds.
    QTest::newRow("reconnect max 0 and 255")
        << Steps{"focus reconnectMax", "type 0", "leave", "focus reconnectMax", "erase", "type 255", "leave"}
        << QByteArray("QK+RECNTMAX=0\r\nQK+RECNTMAX=255\r\n") << QStringList();
    // 256 is one past the reconnect maximum's 255, so the range box shows, the edit is cleared and
    // nothing is written.
    QTest::newRow("reconnect max 256") << Steps{"focus reconnectMax", "type 256", "leave", "text reconnectMax "}
                                       << QByteArray() << QStringList{range};
    QTest::newRow("heartbeat 65535") << Steps{"focus heartTime", "type 65535", "leave"}
                                     << QByteArray("QK+HEARTTIME=65535\r\n") << QStringList();
    // Heartbeat time takes up to 65535, and 65536 is refused the same way.
    QTest::newRow("heartbeat 65536") << Steps{"focus heartTime", "type 65536", "leave", "text heartTime "}
                                     << QByteArray() << QStringList{range};
    QTest::newRow("reconnect interval") << Steps{"focus reconnectInterval", "type 30", "leave"}
                                        << QByteArray("QK+RECNTIME=30\r\n") << QStringList();
    // Idle time is on the triggered layout, hence the mode choice. 99999 gives the range box and
    // no line.
    QTest::newRow("idle time 99999") << Steps{"choose workMode 1", "focus idleTime", "type 99999", "leave"}
                                     << QByteArray() << QStringList{range};
    QTest::newRow("idle time") << Steps{"choose workMode 1", "focus idleTime", "type 600", "leave"}
                               << QByteArray("QK+IDLETIME=600\r\n") << QStringList();
    // Leaving a number unchanged from its fill writes nothing.
    QTest::newRow("number unchanged") << Steps{"fill HEARTTIME 60", "focus heartTime", "leave"} << QByteArray()
                                      << QStringList();
    // Fills write nothing, and fillHex puts the "H," marker into the read-out, as "H,x" shows.
    QTest::newRow("fills send nothing") << Steps{"fill HEARTTIME 60", "fill RECNTIME 10",     "fill RECNTMAX 0",
                                                 "fill IDLETIME 300", "fill SHUTDATA x",      "fillHex SHUTDATA 1",
                                                 "fillHex REGDATA 1", "readOut SHUTDATA H,x", "readOut RECNTMAX 0"}
                                        << QByteArray() << QStringList();
}

// Every row runs on page 2, the work page. The whole wire and the whole box list are compared, so
// an extra line or box fails the row, and the recorder's captionsOk flag must also hold.
void TestWorkPage::actions()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, boxes);
    PageBench bench;
    QVERIFY(bench.Show(2));
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
    QCOMPARE(bench.host.wire, wire);
    QCOMPARE(bench.recorder.boxes, boxes);
    QVERIFY(bench.recorder.captionsOk);
}

QTEST_MAIN(TestWorkPage)
#include "tst_pages_work.moc"
