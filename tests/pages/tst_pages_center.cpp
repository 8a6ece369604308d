// The data-center page: GPRS edits, the shared controls of the two centers, the DNS
// selector with its IP-address control.
#include "PageBench.h"

#include <QLineEdit>
#include <QTest>

using Steps = QStringList;

namespace {

// A device read as the read-back fills the page: primary center shown, secondary held.
const Steps kAfterRead{
    "fill PCENTERADDR dtu.example.com",
    "fill PCENTERPORT 8800",
    "fill PCENTERPROTOCOL TCP",
    "fillIndex PCENTERPROTOCOL 0",
    "centerChoice 1",
    "fill SCENTERADDR 10.1.2.3",
    "fill SCENTERPORT 9900",
    "fill SCENTERPROTOCOL UDP",
};

}  // namespace

class TestCenterPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actions_data();
    void actions();
    void byteLimits_data();
    void byteLimits();
    void labelsFollowTheCenterChoice();
    void passwordIsMasked();
};

// Each row has three parts: a step script run by the bench, the exact bytes the host must receive,
// and the message-box texts expected in order. An empty QByteArray means nothing may be sent at
// all.
void TestCenterPage::actions_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("boxes");

    // These are the two warning texts. Rows that expect a value to be refused list one of them in
    // the boxes column.
    const QString range = QStringLiteral("!输入超出规定范围，请重新输入！");
    const QString length = QStringLiteral("!输入超出规定长度，请重新输入！");

    // GPRS edits: the commit rule of every edit.
    QTest::newRow("apn") << Steps{"focus apn", "type CMNET", "leave"} << QByteArray("QK+GNOD=CMNET\r\n")
                         << QStringList();
    // The edit already holds the filled CMNET, so focusing and leaving without typing sends
    // nothing: an edit commits only when its text differs from the stored value.
    QTest::newRow("apn unchanged") << Steps{"fill GNOD CMNET", "focus apn", "leave"} << QByteArray() << QStringList();
    // Emptying a filled value still counts as a change, and it goes out with nothing after the
    // equals sign.
    QTest::newRow("gprs user emptied") << Steps{"fill GUSER card", "focus gprsUser", "erase", "leave"}
                                       << QByteArray("QK+GUSER=\r\n") << QStringList();
    QTest::newRow("gprs password") << Steps{"focus gprsPassword", "type s3cret", "leave"}
                                   << QByteArray("QK+GPSWD=s3cret\r\n") << QStringList();
    // Per the row name, typed Chinese goes out on the wire in GBK bytes rather than as UTF-8.
    QTest::newRow("apn in Chinese goes out as GBK")
        << Steps{"focus apn", "type 移动", "leave"} << QByteArray("QK+GNOD=\xd2\xc6\xb6\xaf\r\n") << QStringList();
    // Fifteen ASCII characters pass the 14-byte limit. The fill is refused: the edit is left empty
    // and one length box is shown.
    QTest::newRow("over-long filled apn")
        << Steps{"fill GNOD 123456789012345", "text apn "} << QByteArray() << QStringList{length};
    // The limit counts bytes, not characters. These eight characters exceed 14 bytes and are
    // refused like the ASCII row above.
    QTest::newRow("filled apn over 14 bytes")
        << Steps{"fill GNOD 中国移动中国联通", "text apn "} << QByteArray() << QStringList{length};
    // Seven of the same characters come to exactly 14 bytes, so the fill is kept in full and no
    // box appears.
    QTest::newRow("filled apn of 14 bytes kept")
        << Steps{"fill GNOD 中国移动中国联", "text apn 中国移动中国联"} << QByteArray() << QStringList();

    // The center shown after a read, and the choice switching without sending.
    QTest::newRow("read shows the primary") << kAfterRead
            + Steps{"index centerChoice 0", "text centerAddress dtu.example.com", "text centerPort 8800",
                    "index protocol 0"} << QByteArray()
                                            << QStringList();
    // Switching the choice swaps the address, port and protocol shown, and which port caption is
    // hidden. It sends nothing in either direction.
    QTest::newRow("choose secondary then primary") << kAfterRead
            + Steps{"choose centerChoice 1", "text centerAddress 10.1.2.3",        "text centerPort 9900",
                    "index protocol 1",      "hidden secondaryPortLabel 0",        "hidden primaryPortLabel 1",
                    "choose centerChoice 0", "text centerAddress dtu.example.com", "text centerPort 8800",
                    "index protocol 0",      "hidden primaryPortLabel 0",          "hidden secondaryPortLabel 1"}
                                                   << QByteArray() << QStringList();
    // Protocol matching is case-sensitive, so "tcp" names no entry. Choosing the secondary then
    // leaves the list at the index the primary set (0) instead of moving it.
    QTest::newRow("unknown protocol leaves the list")
        << kAfterRead + Steps{"fill SCENTERPROTOCOL tcp", "choose centerChoice 1", "index protocol 0"} << QByteArray()
        << QStringList();
    // With the secondary chosen, an edit sends and stores only SCENTERADDR. The primary's stored
    // address keeps its read-back text.
    QTest::newRow("secondary address edited") << kAfterRead
            + Steps{"choose centerChoice 1",
                    "focus centerAddress",
                    "erase",
                    "type 10.9.9.9",
                    "leave",
                    "centerText SCENTERADDR 10.9.9.9",
                    "centerText PCENTERADDR dtu.example.com"}
                                              << QByteArray("QK+SCENTERADDR=10.9.9.9\r\n") << QStringList();
    // Only the primary is shown after the read, and leaving it untouched sends nothing.
    QTest::newRow("primary address unchanged")
        << kAfterRead + Steps{"focus centerAddress", "leave"} << QByteArray() << QStringList();
    // The first leave stores the new text, so the second leave compares equal and sends nothing:
    // exactly one command goes out.
    QTest::newRow("address then same text again sends once")
        << kAfterRead + Steps{"focus centerAddress", "type x", "leave", "focus centerAddress", "leave"}
        << QByteArray("QK+PCENTERADDR=dtu.example.comx\r\n") << QStringList();
    // With no choice made (index -1), the shared controls act on the secondary. All three commands
    // carry the S prefix, and the primary's stored address and protocol stay empty.
    QTest::newRow("no choice acts on the secondary")
        << Steps{"focus centerAddress",
                 "type a.b",
                 "leave",
                 "focus centerPort",
                 "type 80",
                 "leave",
                 "choose protocol 0",
                 "centerText SCENTERADDR a.b",
                 "centerText SCENTERPORT 80",
                 "centerText SCENTERPROTOCOL TCP",
                 "centerText PCENTERADDR ",
                 "centerText PCENTERPROTOCOL "}
        << QByteArray("QK+SCENTERADDR=a.b\r\nQK+SCENTERPORT=80\r\nQK+SCENTERPROTOCOL=TCP\r\n") << QStringList();
    // The 51-character fill is over the address limit, so the edit stays empty and one length box
    // appears.
    QTest::newRow("over-long filled address")
        << Steps{"fill PCENTERADDR 123456789012345678901234567890123456789012345678901", "text centerAddress "}
        << QByteArray() << QStringList{length};
    // The stored primary center follows what its controls show after a fill.
    QTest::newRow("over-long filled address is not stored") << kAfterRead
            + Steps{"fill PCENTERADDR 123456789012345678901234567890123456789012345678901", "text centerAddress ",
                    "centerText PCENTERADDR ", "readOut PCENTERADDR "}
                                                            << QByteArray() << QStringList{length};
    // "udp" with index -1 leaves the protocol list unselected, and the primary's stored protocol
    // is cleared to empty rather than kept as "udp".
    QTest::newRow("filled protocol that names no entry is not stored") << kAfterRead
            + Steps{"fill PCENTERPROTOCOL udp", "fillIndex PCENTERPROTOCOL -1", "index protocol -1",
                    "centerText PCENTERPROTOCOL "} << QByteArray() << QStringList();
    // A filled choice of "1" selects index 0, the primary, even though the user had chosen the
    // secondary. The primary's values and caption are shown again.
    QTest::newRow("fill choosing the primary shows its values") << kAfterRead
            + Steps{"choose centerChoice 1", "text centerAddress 10.1.2.3",        "centerChoice 1",
                    "index centerChoice 0",  "text centerAddress dtu.example.com", "text centerPort 8800",
                    "index protocol 0",      "hidden primaryPortLabel 0",          "hidden secondaryPortLabel 1"}
                                                                << QByteArray() << QStringList();
    // The primary was filled with no protocol. When a fill selects it, the list goes to -1 instead
    // of keeping the secondary's UDP (index 1). Typing then sends PCENTERADDR, which shows the
    // controls now act on the primary, and the secondary address is untouched.
    QTest::newRow("fill choosing the primary with no protocol clears the list") << kAfterRead
            + Steps{"fill PCENTERPROTOCOL ",
                    "choose centerChoice 1",
                    "index protocol 1",
                    "centerChoice 1",
                    "index protocol -1",
                    "focus centerAddress",
                    "type x",
                    "leave",
                    "centerText SCENTERADDR 10.1.2.3"} << QByteArray("QK+PCENTERADDR=dtu.example.comx\r\n")
                                                                                << QStringList();

    // Port: range first, then the comparison.
    QTest::newRow("port 65535") << kAfterRead
            + Steps{"focus centerPort", "erase", "type 65535", "leave", "centerText PCENTERPORT 65535"}
                                << QByteArray("QK+PCENTERPORT=65535\r\n") << QStringList();
    // 65536 is one past the top of the range. The edit is cleared and a range box is shown, the
    // stored 8800 stays, and nothing is sent.
    QTest::newRow("port 65536") << kAfterRead + Steps{"focus centerPort", "erase",
                                                      "type 65536",       "leave",
                                                      "text centerPort ", "centerText PCENTERPORT 8800"}
                                << QByteArray() << QStringList{range};
    // The range check runs before the unchanged comparison. A filled 70000 is therefore refused on
    // leave even though the text was never edited.
    QTest::newRow("unchanged port above range")
        << Steps{"fill PCENTERPORT 70000", "centerChoice 1", "focus centerPort", "leave", "text centerPort "}
        << QByteArray() << QStringList{range};
    // An empty port is not a range failure: it is sent with an empty value.
    QTest::newRow("port emptied") << kAfterRead + Steps{"focus centerPort", "erase", "leave"}
                                  << QByteArray("QK+PCENTERPORT=\r\n") << QStringList();

    // Protocol: every choice sends and is stored for the chosen center.
    QTest::newRow("protocol held already") << kAfterRead + Steps{"choose protocol 0", "centerText PCENTERPROTOCOL TCP"}
                                           << QByteArray("QK+PCENTERPROTOCOL=TCP\r\n") << QStringList();
    // Choosing a protocol while the secondary is shown stores SCENTERPROTOCOL TCP. The primary's
    // TCP from the read is not touched.
    QTest::newRow("secondary protocol") << kAfterRead
            + Steps{"choose centerChoice 1", "choose protocol 0", "centerText SCENTERPROTOCOL TCP",
                    "centerText PCENTERPROTOCOL TCP"}
                                        << QByteArray("QK+SCENTERPROTOCOL=TCP\r\n") << QStringList();

    // DNS selector and IP-address control.
    QTest::newRow("primary dns fill selects and shows")
        << Steps{"fillDns PDNSIP 1.2.3.4", "index dnsChoice 0", "text dnsAddress/field0 1", "text dnsAddress/field3 4"}
        << QByteArray() << QStringList();
    QTest::newRow("zeros are an address")
        << Steps{"fillDns PDNSIP 0.0.0.0", "index dnsChoice 0", "text dnsAddress/field2 0"} << QByteArray()
        << QStringList();
    // Typing 5 after the 4 already in the last field makes 45. The whole address, not just one
    // field, is sent and stored.
    QTest::newRow("field typed sends the whole address")
        << Steps{"fillDns PDNSIP 1.2.3.4", "focus dnsAddress/field3", "type 5", "readOut PDNSIP 1.2.3.45"}
        << QByteArray("QK+PDNSIP=1.2.3.45\r\n") << QStringList();
    QTest::newRow("empty secondary keeps the shown address") << Steps{"fillDns PDNSIP 1.2.3.4",
                                                                      "choose dnsChoice 1",
                                                                      "text dnsAddress/field0 1",
                                                                      "focus dnsAddress/field3",
                                                                      "type 5",
                                                                      "readOut SDNSIP 1.2.3.45",
                                                                      "readOut PDNSIP 1.2.3.4"}
                                                             << QByteArray("QK+SDNSIP=1.2.3.45\r\n") << QStringList();
    // Per the conversions table, each number keeps its low 8 bits. 300 becomes 300 − 256 = 44, so
    // field0 shows 44 for the secondary.
    QTest::newRow("secondary shown when chosen")
        << Steps{"fillDns PDNSIP 1.2.3.4",   "fillDns SDNSIP 300.6.7.8", "index dnsChoice 0",
                 "text dnsAddress/field0 1", "choose dnsChoice 1",       "text dnsAddress/field0 44",
                 "choose dnsChoice 0",       "text dnsAddress/field0 1"}
        << QByteArray() << QStringList();
    QTest::newRow("primary dns not an address") << Steps{"fillDns PDNSIP dns.example",
                                                         "index dnsChoice -1",
                                                         "text dnsAddress/field0 ",
                                                         "focus dnsAddress/field0",
                                                         "type 8",
                                                         "readOut SDNSIP 8.0.0.0",
                                                         "readOut PDNSIP dns.example"}
                                                << QByteArray("QK+SDNSIP=8.0.0.0\r\n") << QStringList();
    // Every keystroke that changes a number sends the whole address. The dot only moves to the
    // next field, so four characters give three commands.
    QTest::newRow("typing an address sends per change")
        << Steps{"choose dnsChoice 0", "focus dnsAddress/field0", "type 10.1"}
        << QByteArray("QK+PDNSIP=1.0.0.0\r\nQK+PDNSIP=10.0.0.0\r\nQK+PDNSIP=10.1.0.0\r\n") << QStringList();
    // A field takes at most three digits. The fourth digit moves into field1, giving 192.1.0.0.
    QTest::newRow("three digits move on")
        << Steps{"choose dnsChoice 0", "focus dnsAddress/field0", "type 1921"}
        << QByteArray("QK+PDNSIP=1.0.0.0\r\nQK+PDNSIP=19.0.0.0\r\nQK+PDNSIP=192.0.0.0\r\nQK+PDNSIP=192.1.0.0\r\n")
        << QStringList();
    QTest::newRow("all fields cleared sends nothing")
        << Steps{"choose dnsChoice 0", "focus dnsAddress/field0", "type 7", "backspace", "readOut PDNSIP 7.0.0.0"}
        << QByteArray("QK+PDNSIP=7.0.0.0\r\n") << QStringList();

    // With the port closed, the edit still commits to the stored primary address. Nothing reaches
    // the wire and no box is shown.
    QTest::newRow("port closed") << kAfterRead
            + Steps{"closePort", "focus centerAddress", "type z", "leave", "centerText PCENTERADDR dtu.example.comz"}
                                 << QByteArray() << QStringList();
}

// Each row gets a fresh bench, so no state carries over between rows. Show must succeed before the
// script runs, and on a failed step bench.error gives the reason. The wire, the boxes and the
// caption check are compared afterwards.
void TestCenterPage::actions()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, boxes);
    PageBench bench;
    QVERIFY(bench.Show(1));
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
    QCOMPARE(bench.host.wire, wire);
    QCOMPARE(bench.recorder.boxes, boxes);
    QVERIFY(bench.recorder.captionsOk);
}

// Each row names an edit, the text typed into it key by key, and what it must show afterwards.
// Keys over the limit or of the wrong kind are dropped, not truncated later.
void TestCenterPage::byteLimits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // Fifteen ASCII characters are typed, and the fifteenth is refused at the 14-byte limit.
    QTest::newRow("apn 14 ASCII") << "apn"
                                  << "123456789012345"
                                  << "12345678901234";
    // Each of these characters takes two bytes, so seven make 14 and the eighth is refused.
    QTest::newRow("apn 7 Chinese") << "apn"
                                   << "中国移动中国联通"
                                   << "中国移动中国联";
    // The ASCII "a" uses one byte and six characters use 12, for 13 bytes. A seventh would make
    // 15, so it is refused.
    QTest::newRow("apn mixed") << "apn"
                               << "a中国移动中国联通"
                               << "a中国移动中国";
    // A character with no GBK form is dropped, and the characters on either side are kept.
    QTest::newRow("user refuses no-GBK") << "gprsUser"
                                         << "a한b"
                                         << "ab";
    // The port edit accepts only digits, so each letter in the typed text is skipped.
    QTest::newRow("port digits") << "centerPort"
                                 << "8a8x00x1"
                                 << "88001";
    // The port edit takes at most five digits, so the sixth is refused.
    QTest::newRow("port 5 digits") << "centerPort"
                                   << "123456"
                                   << "12345";
}

// Focus, typing and the text check run as one script, so a refused key shows up only as a mismatch
// in the final text step.
void TestCenterPage::byteLimits()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    PageBench bench;
    QVERIFY(bench.Show(1));
    QVERIFY2(bench.Run({"focus " + edit, "type " + typed, "text " + edit + " " + shown}), qPrintable(bench.error));
}

// Show is never called here. The steps check the state as constructed: all three choices at -1,
// and secondary captions visible.
void TestCenterPage::labelsFollowTheCenterChoice()
{
    PageBench bench;
    // Before any choice the controls act on the secondary center and show its captions.
    QVERIFY2(bench.Run({"hidden secondaryPortLabel 0", "hidden primaryPortLabel 1", "hidden secondaryProtocolLabel 0",
                        "hidden primaryProtocolLabel 1", "index centerChoice -1", "index dnsChoice -1",
                        "index protocol -1"}),
             qPrintable(bench.error));
    // The accessible name is compared as an exact string. This is the no-choice caption of the
    // port edit.
    QCOMPARE(bench.Find<QWidget>("centerPort")->accessibleName(), QStringLiteral("6> 远程升级用户密码"));
    // Calling the page's setter directly, as a fill would, with "1" selects index 0 and switches
    // every caption to the primary's.
    bench.center->SetCenterChoice(QStringLiteral("1"));
    QVERIFY2(bench.Run({"index centerChoice 0", "hidden primaryPortLabel 0", "hidden secondaryPortLabel 1",
                        "hidden primaryProtocolLabel 0", "hidden secondaryProtocolLabel 1"}),
             qPrintable(bench.error));
    // The port edit's accessible name follows the caption switch to the primary's text.
    QCOMPARE(bench.Find<QWidget>("centerPort")->accessibleName(), QStringLiteral("6> 主数据中心端口号码"));
    // Any other text chooses the second entry and leaves the captions.
    bench.center->SetCenterChoice(QStringLiteral("2"));
    QVERIFY2(bench.Run({"index centerChoice 1", "hidden primaryPortLabel 0", "hidden secondaryPortLabel 1"}),
             qPrintable(bench.error));
    // Setting the choice by code sends nothing to the host.
    QVERIFY(bench.host.wire.isEmpty());
    QVERIFY(!bench.Find<QWidget>("centerAddress")->accessibleName().isEmpty());
    QVERIFY(!bench.Find<QWidget>("dnsAddress")->accessibleName().isEmpty());
}

// The GPRS password starts masked, and clicking the show button changes its echo mode to Normal.
// Its accessible name is checked as an exact string.
void TestCenterPage::passwordIsMasked()
{
    PageBench bench;
    QVERIFY(bench.Show(1));
    auto* edit = bench.Find<QLineEdit>("gprsPassword");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(bench.Run({"click showGprsPassword"}));
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(edit->accessibleName(), QStringLiteral("3> GPRS接入密码"));
}

// QTEST_MAIN generates main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestCenterPage)
#include "tst_pages_center.moc"
