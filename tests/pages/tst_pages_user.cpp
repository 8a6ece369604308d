// The user-interface page: what the device receives for each user action, and the notices.
#include "PageBench.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

using Steps = QStringList;

// Each test builds its own PageBench and most show page 0. They drive the page with text steps,
// then compare the bytes on bench.host.wire and the notice boxes recorded.
class TestUserPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actions_data();
    void actions();
    void startsEmpty();
    void inputRules_data();
    void inputRules();
    void passwordIsMasked();
    void deviceTelButton();
    void rememberedTextsForgottenAfterLogin();
    void realBoxesDoNotLoop_data();
    void realBoxesDoNotLoop();
    void wheelTurnsOnlyAFocusedList();
    void accessibleNames();
};

// Each row gives the steps, the exact bytes the device gets, and the texts of the notice boxes in
// order. An empty list means no box came up.
void TestUserPage::actions_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("boxes");

    const QString range = QStringLiteral("!输入超出规定范围，请重新输入！");
    const QString length = QStringLiteral("!输入超出规定长度，请重新输入！");

    // Commit on leaving an edit, only when the text changed.
    QTest::newRow("phone typed and left") << Steps{"focus userPhone", "type 13800138000", "leave"}
                                          << QByteArray("QK+DUSER=13800138000\r\n") << QStringList();
    // Leaving with the text the edit had on entry sends nothing, even when done twice.
    QTest::newRow("phone entered and left unchanged")
        << Steps{"fill DUSER 13900000000", "focus userPhone", "leave", "focus userPhone", "leave"} << QByteArray()
        << QStringList();
    // Typing 5 then erasing it gives back 139. Only the text on leaving is compared with the text
    // on entry, not the keys pressed.
    QTest::newRow("phone restored before leaving")
        << Steps{"fill DUSER 139", "focus userPhone", "type 5", "backspace", "text userPhone 139", "leave"}
        << QByteArray() << QStringList();
    // An emptied field differs from 139, so the value is sent as QK+DUSER= with nothing after the
    // equals sign.
    QTest::newRow("phone emptied sends the empty value")
        << Steps{"fill DUSER 139", "focus userPhone", "erase", "leave"} << QByteArray("QK+DUSER=\r\n") << QStringList();
    // After the first commit the edit holds 1 as its reference, so the second leave sends nothing.
    QTest::newRow("second edit needs a new change")
        << Steps{"focus userPhone", "type 1", "leave", "focus userPhone", "leave"} << QByteArray("QK+DUSER=1\r\n")
        << QStringList();
    QTest::newRow("password") << Steps{"focus userPassword", "type 123456", "leave"}
                              << QByteArray("QK+DPSWD=123456\r\n") << QStringList();
    // Neither Enter nor focusing the same edit again commits, so 12 stays unsent.
    QTest::newRow("Enter commits nothing")
        << Steps{"focus userPhone", "type 12", "enter", "focus userPhone"} << QByteArray() << QStringList();

    // Packet interval and largest packet: one byte each.
    QTest::newRow("interval 255") << Steps{"focus packetInterval", "type 255", "leave"}
                                  << QByteArray("QK+ITVTIME=255\r\n") << QStringList();
    // 256 is above the one-byte largest of 255. The edit is set back to 1, the range notice shows,
    // and nothing is sent.
    QTest::newRow("interval 256 resets to 1")
        << Steps{"focus packetInterval", "type 256", "leave", "text packetInterval 1"} << QByteArray()
        << QStringList{range};
    // The reset 1 is what the edit holds on the next entry, so leaving again sends nothing.
    QTest::newRow("interval reset then unchanged sends nothing")
        << Steps{"focus packetInterval", "type 256", "leave", "focus packetInterval", "leave"} << QByteArray()
        << QStringList{range};
    // There is no lower bound and no normalizing: 0 and 007 go out exactly as typed.
    QTest::newRow("interval 0 as it stands")
        << Steps{"focus packetInterval", "type 0", "leave"} << QByteArray("QK+ITVTIME=0\r\n") << QStringList();
    QTest::newRow("interval 007 as it stands")
        << Steps{"focus packetInterval", "type 007", "leave"} << QByteArray("QK+ITVTIME=007\r\n") << QStringList();
    QTest::newRow("interval emptied") << Steps{"fill ITVTIME 20", "focus packetInterval", "erase", "leave"}
                                      << QByteArray("QK+ITVTIME=\r\n") << QStringList();
    QTest::newRow("largest packet 255") << Steps{"focus maxPacket", "type 255", "leave"}
                                        << QByteArray("QK+MAXPACKET=255\r\n") << QStringList();
    // The largest packet resets to 255, where the interval resets to 1. 256, one past the byte, is
    // refused just like 999.
    QTest::newRow("largest packet 999 resets to 255")
        << Steps{"focus maxPacket", "type 999", "leave", "text maxPacket 255"} << QByteArray() << QStringList{range};
    QTest::newRow("largest packet 256 resets to 255")
        << Steps{"focus maxPacket", "type 256", "leave", "text maxPacket 255"} << QByteArray() << QStringList{range};

    // Lists send on every choice, whatever the device holds.
    QTest::newRow("baud 9600") << Steps{"choose baudRate 3"} << QByteArray("QK+BAUDRATE=9600\r\n") << QStringList();
    // Baud entries count from 0: index 3 writes 9600, 7 writes 115200 and 0 writes 1200. Every
    // choice writes, even a repeat or the value the device already holds.
    QTest::newRow("baud chosen twice") << Steps{"choose baudRate 7", "choose baudRate 7"}
                                       << QByteArray("QK+BAUDRATE=115200\r\nQK+BAUDRATE=115200\r\n") << QStringList();
    QTest::newRow("baud already held") << Steps{"fillIndex BAUDRATE 0", "choose baudRate 0"}
                                       << QByteArray("QK+BAUDRATE=1200\r\n") << QStringList();
    // Parity indexes 0 to 2 write NONE, ODD and EVEN. Data bits 0 and 1 write 8bit and 9bit. Stop
    // bits 0 to 2 write 1bit, 1.5bit and 2bit.
    QTest::newRow("parity") << Steps{"choose checkBit 0", "choose checkBit 1", "choose checkBit 2"}
                            << QByteArray("QK+CHECKBIT=NONE\r\nQK+CHECKBIT=ODD\r\nQK+CHECKBIT=EVEN\r\n")
                            << QStringList();
    QTest::newRow("data bits") << Steps{"choose dataBit 1", "choose dataBit 0"}
                               << QByteArray("QK+DATABIT=9bit\r\nQK+DATABIT=8bit\r\n") << QStringList();
    QTest::newRow("stop bits") << Steps{"choose breakBit 1", "choose breakBit 2", "choose breakBit 0"}
                               << QByteArray("QK+BREAKBIT=1.5bit\r\nQK+BREAKBIT=2bit\r\nQK+BREAKBIT=1bit\r\n")
                               << QStringList();
    // The debug box writes ON when checked and OFF when cleared.
    QTest::newRow("debug on and off") << Steps{"click debug", "click debug"}
                                      << QByteArray("QK+DEBUG=ON\r\nQK+DEBUG=OFF\r\n") << QStringList();

    // Fills never send; an over-long filled phone or password is emptied with the notice.
    QTest::newRow("fills send nothing") << Steps{"fill DUSER 13800138000", "fill DPSWD 123456",
                                                 "fill ITVTIME 10",        "fill MAXPACKET 200",
                                                 "fillIndex BAUDRATE 3",   "fillIndex CHECKBIT 2",
                                                 "fillIndex DATABIT 1",    "fillIndex BREAKBIT 2",
                                                 "fillSwitch DEBUG 1",     "checked debug 1",
                                                 "index baudRate 3"}
                                        << QByteArray() << QStringList();
    // The filled 138 is the reference, and the whole new text 1389 is sent, not just the added
    // digit.
    QTest::newRow("filled then changed sends the change only")
        << Steps{"fill DUSER 138", "focus userPhone", "type 9", "leave"} << QByteArray("QK+DUSER=1389\r\n")
        << QStringList();
    // A filled phone of 12 digits against 11, or a password of 7 digits against 6, is emptied with
    // the length notice and still not sent.
    QTest::newRow("over-long filled phone")
        << Steps{"fill DUSER 123456789012", "text userPhone "} << QByteArray() << QStringList{length};
    QTest::newRow("over-long filled password")
        << Steps{"fill DPSWD 1234567", "text userPassword "} << QByteArray() << QStringList{length};

    // A filled number longer than its edit allows stops every handler until it is corrected.
    QTest::newRow("over-long filled interval")
        << Steps{"fill ITVTIME 1234", "choose baudRate 3", "focused packetInterval"} << QByteArray()
        << QStringList{QStringLiteral("!“请填入不多于3个的字符。”")};
    // One Backspace brings 1234 to 123, within the three-digit limit, and leaving then commits it.
    // The limit notice is still raised once.
    QTest::newRow("over-long filled interval corrected")
        << Steps{"fill ITVTIME 1234", "focus packetInterval", "backspace", "leave"} << QByteArray("QK+ITVTIME=123\r\n")
        << QStringList{QStringLiteral("!“请填入不多于3个的字符。”")};

    // Port closed: the line is dropped, nothing is reported.
    QTest::newRow("port closed") << Steps{"closePort", "focus userPhone", "type 1", "leave", "choose baudRate 3"}
                                 << QByteArray() << QStringList();
}

// Besides the wire and the boxes, each row must keep the recorder's caption check true.
void TestUserPage::actions()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, boxes);
    PageBench bench;
    QVERIFY(bench.Show(0));
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
    QCOMPARE(bench.host.wire, wire);
    QCOMPARE(bench.recorder.boxes, boxes);
    QVERIFY(bench.recorder.captionsOk);
}

void TestUserPage::startsEmpty()
{
    // Before any fill and without Show, the edits are empty, the lists have no choice and debug is
    // unchecked. DATABIT reads out none and DEBUG 关 while the others read out empty, yet Collect
    // reports DEBUG as OFF.
    PageBench bench;
    QVERIFY(bench.Run({"text userPhone ", "text userPassword ", "text packetInterval ", "text maxPacket ",
                       "index baudRate -1", "index checkBit -1", "index dataBit -1", "index breakBit -1",
                       "checked debug 0", "readOut DATABIT none", "readOut BAUDRATE ", "readOut CHECKBIT ",
                       "readOut BREAKBIT ", "readOut DEBUG 关"}));
    bench.binder->Collect(bench.host.values);
    QCOMPARE(bench.host.values.Text(ParamKey::DEBUG), QStringLiteral("OFF"));
    // The baud list has eight entries, 1200 at index 0 to 115200 at 7, and the data-bit list has
    // two.
    QCOMPARE(bench.Find<QComboBox>("baudRate")->count(), 8);
    QCOMPARE(bench.Find<QComboBox>("dataBit")->count(), 2);
}

// Each row types into an edit and checks what it shows.
void TestUserPage::inputRules_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // Letters, the dash and the space are dropped, so 13a8-0 0 shows as 13800.
    QTest::newRow("phone digits only") << "userPhone"
                                       << "13a8-0 0"
                                       << "13800";
    // Digits past the limit are dropped: 13 typed and 11 kept, and 8 typed into the 6-digit
    // password leave 123456.
    QTest::newRow("phone 11 digits") << "userPhone"
                                     << "1380013800099"
                                     << "13800138000";
    QTest::newRow("password 6 digits") << "userPassword"
                                       << "12345678"
                                       << "123456";
    QTest::newRow("interval 3 digits") << "packetInterval"
                                       << "12345"
                                       << "123";
    QTest::newRow("largest packet digits only") << "maxPacket"
                                                << "2x5"
                                                << "25";
}

void TestUserPage::inputRules()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    PageBench bench;
    QVERIFY(bench.Show(0));
    QVERIFY2(bench.Run({"focus " + edit, "type " + typed, "text " + edit + " " + shown}), qPrintable(bench.error));
    // The limits apply while typing, so no box is raised.
    QVERIFY(bench.recorder.boxes.isEmpty());
}

void TestUserPage::passwordIsMasked()
{
    PageBench bench;
    QVERIFY(bench.Show(0));
    auto* edit = bench.Find<QLineEdit>("userPassword");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // Each click of showUserPassword flips between Password and Normal echo.
    QVERIFY(bench.Run({"click showUserPassword"}));
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QVERIFY(bench.Run({"click showUserPassword"}));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The value itself is unchanged by the mask.
    QVERIFY(bench.Run({"focus userPassword", "type 654321", "leave", "readOut DPSWD 654321"}));
    // Only the password line is on the wire, because the two clicks write nothing.
    QCOMPARE(bench.host.wire, QByteArray("QK+DPSWD=654321\r\n"));
}

void TestUserPage::deviceTelButton()
{
    PageBench bench;
    QVERIFY(bench.Show(0));
    // The button sends a bare QK+TEL with no equals sign and reports the sent message in the
    // status texts.
    QVERIFY(bench.Run({"click deviceTel"}));
    QCOMPARE(bench.host.wire, QByteArray("QK+TEL\r\n"));
    QCOMPARE(bench.host.statusTexts, QStringList{QStringLiteral("短信已发送，请查收！")});
}

void TestUserPage::rememberedTextsForgottenAfterLogin()
{
    // Only the phone and password forget what they remembered: leaving them afterwards
    // compares with an empty text.
    PageBench bench;
    QVERIFY(bench.Show(0));
    // Entering the phone remembers 138 and the clear empties that, so moving to the password sends
    // DUSER=138. Moving to the interval sends 1234 the same way. The interval keeps its 5, so the
    // final leave sends nothing.
    QVERIFY(bench.Run({"fill DUSER 138", "fill DPSWD 1234", "fill ITVTIME 5", "focus userPhone"}));
    bench.user->ClearRememberedUserTexts();
    QVERIFY(bench.Run({"focus userPassword"}));
    bench.user->ClearRememberedUserTexts();
    QVERIFY(bench.Run({"focus packetInterval"}));
    bench.user->ClearRememberedUserTexts();
    QVERIFY(bench.Run({"leave"}));
    QCOMPARE(bench.host.wire, QByteArray("QK+DUSER=138\r\nQK+DPSWD=1234\r\n"));
}

void TestUserPage::realBoxesDoNotLoop_data()
{
    // Each row gives the steps, how many boxes must come up, and the bytes sent.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("boxCount");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("range notice") << Steps{"focus packetInterval", "type 256", "leave", "text packetInterval 1"} << 1
                                  << QByteArray();
    // The fill leaves 1234 in the three-digit interval. Trying to focus the phone raises one box,
    // and the focus goes back to the interval.
    QTest::newRow("limit notice moves the focus")
        << Steps{"fill ITVTIME 1234", "tryFocus userPhone", "focused packetInterval"} << 1 << QByteArray();
    // Leaving the interval with 999 raises one range box and sends nothing for it, but the commits
    // before and after still go out.
    QTest::newRow("commit after the notice")
        << Steps{"focus userPhone", "type 1", "focus packetInterval", "type 999", "focus maxPacket", "type 9", "leave"}
        << 1 << QByteArray("QK+DUSER=1\r\nQK+MAXPACKET=9\r\n");
}

void TestUserPage::realBoxesDoNotLoop()
{
    // With real message boxes the window loses and regains activation around each box;
    // that focus traffic is no user notice, so one notice brings up exactly one box.
    QFETCH(Steps, steps);
    QFETCH(int, boxCount);
    QFETCH(QByteArray, wire);
    PageBench bench;
    // With no handler, notices are real modal boxes, so the timer below counts them instead of
    // bench.recorder.
    MsgBox::SetHandler(nullptr);
    QVERIFY(bench.Show(0));
    int shown = 0;
    QTimer closer;
    // A modal box runs its own event loop and holds up bench.Run. This timer fires every 20 ms
    // inside that loop, counts the box and closes it so the steps go on.
    connect(&closer, &QTimer::timeout, this, [&shown] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++shown;
            box->close();
        }
    });
    closer.start(20);
    QVERIFY2(bench.Run(steps), qPrintable(bench.error));
    closer.stop();
    // A box raised again by the activation changes would push shown above boxCount.
    QCOMPARE(shown, boxCount);
    QCOMPARE(bench.host.wire, wire);
}

void TestUserPage::wheelTurnsOnlyAFocusedList()
{
    PageBench bench;
    QVERIFY(bench.Show(0));
    auto* combo = bench.Find<QComboBox>("baudRate");
    bench.Fill([](ParamFill& f) { f.Index(ParamKey::BAUDRATE, 3); });
    // Sends one wheel notch downward (angle delta -120) at the middle of the list, as a mouse over
    // it would.
    auto turn = [combo] {
        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
    };
    turn();  // the pointer passes over the list: nothing changes, nothing is written
    QCOMPARE(combo->currentIndex(), 3);
    QVERIFY(bench.host.wire.isEmpty());
    // Once focused, the same notch moves the choice from 3 to 4 and writes that entry's 19200.
    combo->setFocus(Qt::MouseFocusReason);
    QVERIFY(combo->hasFocus());
    turn();
    QCOMPARE(combo->currentIndex(), 4);
    QCOMPARE(bench.host.wire, QByteArray("QK+BAUDRATE=19200\r\n"));
}

void TestUserPage::accessibleNames()
{
    PageBench bench;
    // Each name is the item's number, a >, a space and its label. Numbers 1 to 9 skip 7, which the
    // debug box carries; that box and the T of the tel button are checked by prefix only.
    const QList<QPair<const char*, QString>> names{
        {"userPhone", QStringLiteral("1> 用户电话")},
        {"userPassword", QStringLiteral("2> 用户密码")},
        {"baudRate", QStringLiteral("3> 工作串口波特率")},
        {"checkBit", QStringLiteral("4> 工作串口校验位")},
        {"dataBit", QStringLiteral("5> 工作串口数据位")},
        {"breakBit", QStringLiteral("6> 工作串口停止位")},
        {"packetInterval", QStringLiteral("8> 数据包间隔时间")},
        {"maxPacket", QStringLiteral("9> 数据包最大长度")},
    };
    for (const auto& [name, accessible] : names) {
        QWidget* w = bench.Find<QWidget>(QLatin1String(name));
        QVERIFY2(w, name);
        QCOMPARE(w->accessibleName(), accessible);
    }
    QVERIFY(bench.Find<QWidget>("debug")->accessibleName().startsWith(QStringLiteral("7>")));
    QVERIFY(bench.Find<QWidget>("deviceTel")->accessibleName().startsWith(QStringLiteral("T>")));
}

QTEST_MAIN(TestUserPage)
#include "tst_pages_user.moc"
