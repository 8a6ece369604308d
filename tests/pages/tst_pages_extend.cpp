// The extended-functions page: identifier switch, identifier written in three pieces,
// the IMEI button and the SMS-mode question.
#include "PageBench.h"

#include <QTest>

using Steps = QStringList;

class TestExtendPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsEmpty();
    void actions_data();
    void actions();
};

// Without Show, the constructed page is checked. The identifier is empty and every box unticked,
// yet the identifier, HEX and IMEI controls are all enabled and the read-outs hold the off text.
void TestExtendPage::startsEmpty()
{
    PageBench bench;
    QVERIFY2(bench.Run({"text deviceId ", "checked devShow 0", "checked deviceHex 0", "checked smsMode 0",
                        "enabled deviceId 1", "enabled deviceHex 1", "enabled imei 1", "readOut DEVSHOW 关",
                        "readOut SMSCOM 关", "readOut DEVICE "}),
             qPrintable(bench.error));
}

void TestExtendPage::actions_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("boxes");

    // These are the confirmation question and the box expected for a closed port, built from the
    // host's closed-port text.
    const QString question = QStringLiteral("?将关闭原GPRS数传功能，确认开启短信模式？");
    const QString closed = QStringLiteral("X") + FakePageHost::kClosedText;

    // Turning SMS mode on asks the question first. A yes ticks the box and sends ON.
    QTest::newRow("sms mode yes") << Steps{"click smsMode", "checked smsMode 1", "readOut SMSCOM 开"}
                                  << QByteArray("QK+SMSCOM=ON\r\n") << QStringList{question};
    // Answering no still shows the question, leaves the box unticked and sends OFF.
    QTest::newRow("sms mode no") << Steps{"answerNo", "click smsMode", "checked smsMode 0", "readOut SMSCOM 关"}
                                 << QByteArray("QK+SMSCOM=OFF\r\n") << QStringList{question};
    // When SMS mode is already on, a click turns it off without asking.
    QTest::newRow("sms mode off without question")
        << Steps{"fillSwitch SMSCOM 1", "click smsMode"} << QByteArray("QK+SMSCOM=OFF\r\n") << QStringList();

    // The first click sends ON. The second sends OFF and disables the identifier and HEX controls,
    // while the IMEI button stays enabled.
    QTest::newRow("identifier switch") << Steps{"click devShow",      "enabled deviceId 1",  "click devShow",
                                                "enabled deviceId 0", "enabled deviceHex 0", "enabled imei 1"}
                                       << QByteArray("QK+DEVSHOW=ON\r\nQK+DEVSHOW=OFF\r\n") << QStringList();
    // The IMEI button writes the identifier even when the identifier switch is off.
    QTest::newRow("imei with the switch off")
        << Steps{"imei 861234567890123", "fillSwitch DEVSHOW 1", "click devShow", "click imei",
                 "text deviceId 861234567890123"}
        << QByteArray("QK+DEVSHOW=OFF\r\nQK+DEVICE=861234567890123\r\n") << QStringList();
    // Taking the IMEI unticks HEX and writes the plain IMEI, replacing the filled hex identifier.
    QTest::newRow("imei with HEX ticked")
        << Steps{"imei 861234567890123", "fillHex DEVICE 1",    "fill DEVICE 0A0B",
                 "click imei",           "checked deviceHex 0", "readOut DEVICE 861234567890123"}
        << QByteArray("QK+DEVICE=861234567890123\r\n") << QStringList();
    // With no IMEI known, the button clears the identifier and sends an empty DEVICE.
    QTest::newRow("no imei yet") << Steps{"fill DEVICE abc", "click imei", "text deviceId "}
                                 << QByteArray("QK+DEVICE=\r\n") << QStringList();
    // A pending typed edit goes out (abcX) before the IMEI replaces it, so two commands are sent
    // in that order.
    QTest::newRow("typed identifier then imei")
        << Steps{"fill DEVICE abc", "imei 86", "focus deviceId", "type X", "click imei", "text deviceId 86"}
        << QByteArray("QK+DEVICE=abcX\r\nQK+DEVICE=86\r\n") << QStringList();

    QTest::newRow("identifier typed") << Steps{"focus deviceId", "type DTU-01", "leave"}
                                      << QByteArray("QK+DEVICE=DTU-01\r\n") << QStringList();
    QTest::newRow("identifier unchanged")
        << Steps{"fill DEVICE DTU", "focus deviceId", "leave"} << QByteArray() << QStringList();
    // Ticking HEX sends the identifier again with the "H," prefix.
    QTest::newRow("identifier typed then HEX ticked")
        << Steps{"focus deviceId", "type 0102", "click deviceHex"}
        << QByteArray("QK+DEVICE=0102\r\nQK+DEVICE=H,0102\r\n") << QStringList();
    // The seventeenth character is refused at 16. Without a leave nothing is committed, so nothing
    // is sent.
    QTest::newRow("identifier 16 bytes") << Steps{"focus deviceId", "type 12345678901234567",
                                                  "text deviceId 1234567890123456"}
                                         << QByteArray() << QStringList();
    // Fills only update controls and read-outs. A hex fill reads out with its "H," prefix.
    QTest::newRow("fills send nothing") << Steps{"fillSwitch DEVSHOW 0", "enabled deviceId 0",  "fillSwitch DEVSHOW 1",
                                                 "enabled deviceHex 1",  "fillHex DEVICE 1",    "fill DEVICE 31",
                                                 "fillSwitch SMSCOM 1",  "readOut DEVICE H,31", "readOut DEVSHOW 开",
                                                 "readOut SMSCOM 开"}
                                        << QByteArray() << QStringList();
    // A filled identifier longer than the edit allows: every handler stops until it is short enough.
    QTest::newRow("over-long filled identifier")
        << Steps{"fill DEVICE 12345678901234567", "click devShow", "focused deviceId", "backspace", "leave"}
        << QByteArray("QK+DEVICE=1234567890123456\r\n") << QStringList{QStringLiteral("!“请填入不多于16个的字符。”")};

    // Three clicks with the port closed send nothing, and exactly two closed-port boxes are
    // expected.
    QTest::newRow("port closed") << Steps{"closePort", "imei 86", "click imei", "click deviceHex", "click devShow"}
                                 << QByteArray() << QStringList{closed, closed};
}

// The extended page is shown with Show(3), and each row is checked the same way as the data-center
// tests.
void TestExtendPage::actions()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, boxes);
    PageBench bench;
    QVERIFY(bench.Show(3));
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
    QCOMPARE(bench.host.wire, wire);
    QCOMPARE(bench.recorder.boxes, boxes);
    QVERIFY(bench.recorder.captionsOk);
}

QTEST_MAIN(TestExtendPage)
#include "tst_pages_extend.moc"
