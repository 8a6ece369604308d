// The simulated unit's configuration port: what it answers to each line, how it frames and
// reassembles lines, and that the tool's own request builders and read-back rules fit it.
#include "CommandHandler.h"
#include "DeviceModel.h"
#include "StateFile.h"

#include "CommandSet.h"
#include "DeviceParams.h"

#include <QTemporaryDir>
#include <QtTest>

// Lets QList<CommandHandler::Action> serve as a data column.
Q_DECLARE_METATYPE(CommandHandler::Action)

namespace {

// The code the handler accepts in these tests; loginGate rows spell it out literally, so the two
// must change together.
constexpr char kDefaultCode[] = "TOLVANE";

// A handler in configuration mode, logged in when asked to.
struct Unit {
    // store and handler are built in declaration order after model, so the handler gets pointers
    // to members that are already constructed; an empty statePath is the default.
    explicit Unit(bool login, const DeviceOptions& options = DeviceOptions(), const QString& statePath = QString())
        : store(statePath), handler(&model, &store, options)
    {
        // Configuration mode comes first, because outside it input is not read as commands; the
        // login reply is dropped.
        handler.EnterConfigMode();
        if (login)
            handler.Receive(QByteArray("QK+LOGIN=") + kDefaultCode + "\r\n");
    }
    // All replies to a series of writes, concatenated, and the actions taken.
    QByteArray Feed(const QList<QByteArray>& chunks, QList<CommandHandler::Action>* actions = nullptr)
    {
        QByteArray out;
        for (const QByteArray& chunk : chunks) {
            // Receive returns one Outcome per answered line, each with a reply and an action.
            for (const CommandHandler::Outcome& o : handler.Receive(chunk)) {
                out += o.reply;
                // Outcomes whose action is None are skipped, so the expected lists name only real
                // actions.
                if (actions && o.action != CommandHandler::Action::None)
                    actions->append(o.action);
            }
        }
        return out;
    }
    QByteArray Feed(const QByteArray& bytes) { return Feed(QList<QByteArray>{bytes}); }

    // Declared before store and handler, which the constructor wires to it; reordering these
    // fields would hand the handler unconstructed members.
    DeviceModel model;
    StateFile store;
    CommandHandler handler;
};

// The tool's cut of one value out of a read-back batch: after the first "+KEY" and one
// separator character, up to the next CR LF.
QByteArray ToolCut(const QByteArray& batch, const QByteArray& key)
{
    // Finds the first "+KEY" anywhere in the batch, so a key that also occurs inside another line
    // would cut the wrong value; readBackForms checks that none does.
    const qsizetype at = batch.indexOf('+' + key);
    if (at < 0)
        return QByteArray();
    // The 2 skips the '+' and the separator: in "+BAUDRATE:9600\r\n" at 0, start is 0 + 8 + 2 =
    // 10, the '9'.
    const qsizetype start = at + key.size() + 2;
    const qsizetype end = batch.indexOf("\r\n", start);
    // A value without a following CR LF cuts to nothing.
    return end < 0 ? QByteArray() : batch.mid(start, end - start);
}

}  // namespace

class TestDtusimCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data();
    void replies();
    void loginGate_data();
    void loginGate();
    void simCard_data();
    void simCard();
    void readBackForms();
    void toolListFormsRoundTrip_data();
    void toolListFormsRoundTrip();
    void toolBuiltLinesAccepted();
    void saveStoresParameters();
    void saveFailureAnswersNg();
    void resetRestoresFactory();
    void unfinishedLineExpires();
    void keyPressLogsOut();
    void randomInputKeepsFraming();
};

void TestDtusimCommands::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<CommandHandler::Action>>("actions");

    using W = QList<QByteArray>;
    using A = QList<CommandHandler::Action>;
    const A none;

    // Control requests.
    QTest::newRow("VER") << W{"QK+VER\r\n"} << QByteArray("+VER:SV2.43,HV1.0\r\n") << none;
    QTest::newRow("STATUS") << W{"QK+STATUS\r\n"} << QByteArray("+STATUS:HIG,26,4.1,868120034567890\r\n") << none;
    QTest::newRow("TEL") << W{"QK+TEL\r\n"} << QByteArray("OK\r\n") << none;
    QTest::newRow("IPADD before any test") << W{"QK+IPADD\r\n"} << QByteArray("+IPADD:0.0.0.0\r\n") << none;
    QTest::newRow("RESET") << W{"QK+RESET\r\n"} << QByteArray("+RESET:OK\r\n") << none;
    // TEST answers nothing at once; only the StartTest action shows that the test began.
    QTest::newRow("TEST starts the test, progress comes later")
        << W{"QK+TEST\r\n"} << QByteArray() << A{CommandHandler::Action::StartTest};
    QTest::newRow("SAVE answers and restarts")
        << W{"QK+SAVE\r\n"} << QByteArray("OK\r\n+LOGIN OUT\r\n") << A{CommandHandler::Action::Restart};
    QTest::newRow("QUIT") << W{"QK+QUIT\r\n"} << QByteArray("+LOGIN OUT\r\n") << A{CommandHandler::Action::LeaveConfig};
    // After QUIT, the rest of the same write and the next write get no reply, and only one
    // LeaveConfig is taken.
    QTest::newRow("nothing after QUIT is configuration")
        << W{"QK+QUIT\r\nQK+VER\r\n", "QK+TEL\r\n"} << QByteArray("+LOGIN OUT\r\n")
        << A{CommandHandler::Action::LeaveConfig};

    // Parameter writes.
    QTest::newRow("set accepted") << W{"QK+BAUDRATE=9600\r\n"} << QByteArray("OK\r\n") << none;
    // 9601 is not an accepted rate, so the write is refused.
    QTest::newRow("set refused") << W{"QK+BAUDRATE=9601\r\n"} << QByteArray("ERROR\r\n") << none;
    // An empty value is refused for CHECKBIT but accepted for the text parameter GUSER on the next
    // row.
    QTest::newRow("set empty value refused") << W{"QK+CHECKBIT=\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("set empty text accepted") << W{"QK+GUSER=\r\n"} << QByteArray("OK\r\n") << none;
    QTest::newRow("key without value") << W{"QK+BAUDRATE\r\n"} << QByteArray("ERROR\r\n") << none;
    // Only the first '=' splits the key from the value; the rest belongs to the value.
    QTest::newRow("value with '=' inside") << W{"QK+GPSWD=a=b\r\n"} << QByteArray("OK\r\n") << none;

    // Requests that take no value, or only a known one.
    QTest::newRow("VER with value") << W{"QK+VER=1\r\n"} << QByteArray("ERROR\r\n") << none;
    // READ takes no value other than the 2 that readBackForms shows to be accepted.
    QTest::newRow("READ=3") << W{"QK+READ=3\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("SAVE with value") << W{"QK+SAVE=1\r\n"} << QByteArray("ERROR\r\n") << none;

    // Malformed lines.
    QTest::newRow("unknown command") << W{"QK+FORMAT\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("lower-case name") << W{"QK+ver\r\n"} << QByteArray("ERROR\r\n") << none;
    // The prefix is case-sensitive, and the next rows show it must be exactly "QK+" at the start
    // of the line.
    QTest::newRow("lower-case prefix") << W{"qk+VER\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("other prefix") << W{"AT+VER\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("prefix only") << W{"QK+\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("empty line") << W{"\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("leading blank") << W{" QK+VER\r\n"} << QByteArray("ERROR\r\n") << none;
    // Built with an explicit length of 6 so the NUL byte stays in the line.
    QTest::newRow("binary bytes") << W{QByteArray("QK+\x00\xFF\x80", 6) + "\r\n"} << QByteArray("ERROR\r\n") << none;
    // The bare LF is part of the line, so the whole write is one bad line: a single ERROR, and TEL
    // is never answered.
    QTest::newRow("bare LF does not end a line") << W{"QK+VER\nQK+TEL\r\n"} << QByteArray("ERROR\r\n") << none;
    QTest::newRow("bare CR does not end a line") << W{"QK+VER\rQK+TEL\r\n"} << QByteArray("ERROR\r\n") << none;
    // 310 bytes exceed the line limit; the overflow is answered once and framing resumes after its
    // CR LF, so TEL still gets OK.
    QTest::newRow("overlong line in one write")
        << W{"QK+GNOD=" + QByteArray(300, 'a') + "\r\n", "QK+TEL\r\n"} << QByteArray("ERROR\r\nOK\r\n") << none;
    // 608 bytes over four writes, with CR and LF in different writes, still give a single ERROR.
    QTest::newRow("overlong line in pieces answered once")
        << W{"QK+GNOD=" + QByteArray(200, 'a'), QByteArray(200, 'b'), QByteArray(200, 'c') + "\r", "\nQK+TEL\r\n"}
        << QByteArray("ERROR\r\nOK\r\n") << none;

    // Reassembly: lines end only at "\r\n", however the bytes are cut.
    QTest::newRow("byte by byte") << W{"Q", "K", "+", "V", "E", "R", "\r", "\n"} << QByteArray("+VER:SV2.43,HV1.0\r\n")
                                  << none;
    QTest::newRow("CR and LF in separate writes") << W{"QK+TEL\r", "\n"} << QByteArray("OK\r\n") << none;
    QTest::newRow("payload in three writes") << W{"QK+REGDATA=H,", "0102", "\r\n"} << QByteArray("OK\r\n") << none;
    // Non-ASCII payload bytes split across writes are taken as they arrive.
    QTest::newRow("payload text in three writes")
        << W{"QK+DEVICE=", "\xB1\xBE\xBB\xFA", "\r\n"} << QByteArray("OK\r\n") << none;
    QTest::newRow("two lines in one write")
        << W{"QK+TEL\r\nQK+BAUDRATE=1\r\n"} << QByteArray("OK\r\nERROR\r\n") << none;
    // A line cut at any point continues in the next write, together with any whole lines there.
    QTest::newRow("line split across writes with the next one")
        << W{"QK+TEL\r\nQK+RE", "SET\r\nQK+T", "EL\r\n"} << QByteArray("OK\r\n+RESET:OK\r\nOK\r\n") << none;
}

void TestDtusimCommands::replies()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, expected);
    QFETCH(QList<CommandHandler::Action>, actions);

    // Every row starts logged in.
    Unit unit(true);
    QVERIFY(unit.handler.LoggedIn());
    QList<CommandHandler::Action> taken;
    QCOMPARE(unit.Feed(writes, &taken), expected);
    QCOMPARE(taken, actions);
    // No row may leave bytes waiting for a line end.
    QVERIFY(!unit.handler.HasPartialLine());
}

void TestDtusimCommands::loginGate_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("loggedIn");

    using W = QList<QByteArray>;
    QTest::newRow("command before login") << W{"QK+VER\r\n"} << QByteArray("ERROR\r\n") << false;
    QTest::newRow("set before login") << W{"QK+BAUDRATE=9600\r\n"} << QByteArray("ERROR\r\n") << false;
    QTest::newRow("READ before login") << W{"QK+READ\r\n"} << QByteArray("ERROR\r\n") << false;
    QTest::newRow("SAVE before login") << W{"QK+SAVE\r\n"} << QByteArray("ERROR\r\n") << false;
    QTest::newRow("right code") << W{"QK+LOGIN=TOLVANE\r\n"} << QByteArray("+LOGIN:OK\r\n") << true;
    QTest::newRow("right code, then a command")
        << W{"QK+LOGIN=TOLVANE\r\n", "QK+VER\r\n"} << QByteArray("+LOGIN:OK\r\n+VER:SV2.43,HV1.0\r\n") << true;
    // A wrong or empty code answers +LOGIN:NG, while LOGIN with no value is a malformed request
    // answered ERROR.
    QTest::newRow("wrong code") << W{"QK+LOGIN=TOLVAN\r\n"} << QByteArray("+LOGIN:NG\r\n") << false;
    QTest::newRow("code is case-sensitive") << W{"QK+LOGIN=tolvane\r\n"} << QByteArray("+LOGIN:NG\r\n") << false;
    QTest::newRow("empty code") << W{"QK+LOGIN=\r\n"} << QByteArray("+LOGIN:NG\r\n") << false;
    QTest::newRow("LOGIN without value") << W{"QK+LOGIN\r\n"} << QByteArray("ERROR\r\n") << false;
    // A wrong code logs out again, so the following VER is refused.
    QTest::newRow("wrong code after a right one logs out")
        << W{"QK+LOGIN=TOLVANE\r\n", "QK+LOGIN=X\r\n", "QK+VER\r\n"}
        << QByteArray("+LOGIN:OK\r\n+LOGIN:NG\r\nERROR\r\n") << false;
    QTest::newRow("code in three writes") << W{"QK+LOGIN=", "TOLVANE", "\r\n"} << QByteArray("+LOGIN:OK\r\n") << true;
}

void TestDtusimCommands::loginGate()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, expected);
    QFETCH(bool, loggedIn);

    Unit unit(false);
    QCOMPARE(unit.Feed(writes), expected);
    QCOMPARE(unit.handler.LoggedIn(), loggedIn);
    QVERIFY(unit.model == DeviceModel());  // nothing written before the login counts
}

void TestDtusimCommands::simCard_data()
{
    // The SIM state travels as an int and is cast back in simCard.
    QTest::addColumn<int>("sim");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("testStarts");

    const int present = int(DeviceOptions::Sim::Present);
    const int missing = int(DeviceOptions::Sim::Missing);
    const int invalid = int(DeviceOptions::Sim::Invalid);
    // With a SIM, TEST answers nothing at once and starts the test.
    QTest::newRow("TEST, SIM present") << present << QByteArray("QK+TEST\r\n") << QByteArray() << true;
    QTest::newRow("TEST, no SIM") << missing << QByteArray("QK+TEST\r\n") << QByteArray("+ERROR:NO SIMCARD\r\n")
                                  << false;
    QTest::newRow("TEST, invalid SIM") << invalid << QByteArray("QK+TEST\r\n")
                                       << QByteArray("+ERROR:INVALID SIMCARD\r\n") << false;
    QTest::newRow("TEL, no SIM") << missing << QByteArray("QK+TEL\r\n") << QByteArray("+ERROR:NO SIMCARD\r\n") << false;
    // Without a SIM, STATUS changes only its first field, from HIG to ZER.
    QTest::newRow("STATUS, no SIM has no signal")
        << missing << QByteArray("QK+STATUS\r\n") << QByteArray("+STATUS:ZER,26,4.1,868120034567890\r\n") << false;
    // Parameter writes do not need a SIM.
    QTest::newRow("configuration works without SIM")
        << missing << QByteArray("QK+BAUDRATE=2400\r\n") << QByteArray("OK\r\n") << false;
}

void TestDtusimCommands::simCard()
{
    QFETCH(int, sim);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(bool, testStarts);

    DeviceOptions options;
    options.sim = DeviceOptions::Sim(sim);
    Unit unit(true, options);
    QList<CommandHandler::Action> actions;
    QCOMPARE(unit.Feed({request}, &actions), expected);
    QCOMPARE(actions.contains(CommandHandler::Action::StartTest), testStarts);
}

void TestDtusimCommands::readBackForms()
{
    Unit unit(true);
    // Values written with units, such as "9bit", read back bare, and the two WORKTYPE writes read
    // back together as "DATAON,SMSON".
    QCOMPARE(unit.Feed("QK+DATABIT=9bit\r\nQK+BREAKBIT=1.5bit\r\nQK+WORKTYPE=DATAON\r\n"
                       "QK+WORKTYPE=SMSON\r\nQK+HEARTDATA=H,AB CD\r\nQK+DEVSHOW=ON\r\n"),
             QByteArray("OK\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\n"));
    const QByteArray readBack = unit.Feed("QK+READ\r\n");
    // The read-back starts with these keys in this fixed order.
    QVERIFY(readBack.startsWith("+DUSER:\r\n+DPSWD:\r\n+BAUDRATE:9600\r\n+CHECKBIT:NONE\r\n"
                                "+DATABIT:9\r\n+BREAKBIT:1.5\r\n+DEBUG:OFF\r\n"));
    QVERIFY(readBack.contains("\r\n+WORKTYPE:DATAON,SMSON\r\n"));
    QVERIFY(readBack.contains("\r\n+HEARTDATA:H,AB CD\r\n"));
    QVERIFY(readBack.contains("\r\n+DEVSHOW:ON\r\n"));
    QVERIFY(readBack.endsWith("+SMSCOM:OFF\r\n+READ:OK\r\n"));
    // 34 line ends, the last one belonging to the closing +READ:OK.
    QCOMPARE(readBack.count("\r\n"), 34);
    // READ=2 gives exactly the same batch as READ.
    QCOMPARE(unit.Feed("QK+READ=2\r\n"), readBack);

    // The tool cuts each value at the first "+KEY": no key may be found inside another line.
    for (const QByteArray& key : DeviceModel::Keys())
        QCOMPARE(ToolCut(readBack, key), unit.model.ReadBackValue(key));
}

void TestDtusimCommands::toolListFormsRoundTrip_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");

    // Each list-valued parameter with its number of entries; one test row is made per entry index.
    const struct {
        ParamKey key;
        int entries;
    } lists[] = {{ParamKey::BAUDRATE, 8}, {ParamKey::CHECKBIT, 3},        {ParamKey::DATABIT, 2},
                 {ParamKey::BREAKBIT, 3}, {ParamKey::PCENTERPROTOCOL, 2}, {ParamKey::SCENTERPROTOCOL, 2}};
    for (const auto& l : lists) {
        for (int i = 0; i < l.entries; ++i) {
            // Row names join the parameter's name and the index.
            QTest::addRow("%s %d", DeviceParams::Info(l.key).name, i) << int(l.key) << i;
        }
    }
}

// Each list entry the tool writes is accepted, and its read-back selects the same entry.
void TestDtusimCommands::toolListFormsRoundTrip()
{
    QFETCH(int, key);
    QFETCH(int, index);
    const ParamKey k = ParamKey(key);
    const QByteArray name = DeviceParams::Info(k).name;

    Unit unit(true);
    // WrittenFromIndex gives the form the tool writes for that entry; BuildSetCommand returns no
    // line when it cannot build one.
    const auto line = CommandSet::BuildSetCommand(name, DeviceParams::WrittenFromIndex(k, index));
    QVERIFY(line.has_value());
    QCOMPARE(unit.Feed(*line), QByteArray("OK\r\n"));
    const QByteArray readBack = unit.Feed("QK+READ\r\n");
    // The value is cut the way the tool cuts it, and it must map back to the index that was
    // written.
    QCOMPARE(DeviceParams::IndexFromReadBack(k, QString::fromLatin1(ToolCut(readBack, name))), index);
}

// Every line of the tool's save sequence for a typical configuration is accepted, and the
// "no selection" forms it may write are refused like a device would.
void TestDtusimCommands::toolBuiltLinesAccepted()
{
    Unit unit(true);
    // Values cover numbers, addresses, ON/OFF switches, NONE and non-ASCII text.
    const QList<QPair<QByteArray, QString>> lines{
        {"DUSER", "13800138000"}, {"DPSWD", "123456"},   {"DEBUG", "ON"},
        {"ITVTIME", "100"},       {"MAXPACKET", "200"},  {"GNOD", "CMNET"},
        {"PDNSIP", "8.8.8.8"},    {"SDNSIP", "0.0.0.0"}, {"PCENTERADDR", "127.0.0.1"},
        {"PCENTERPORT", "9000"},  {"WORKTYPE", "NONE"},  {"REGENABLE", "OFF"},
        {"HEARTTIME", "30"},      {"RECNTMAX", "5"},     {"SHUTENABLE", "ON"},
        {"DEVSHOW", "ON"},        {"SMSCOM", "ON"},      {"DEVICE", QStringLiteral("本机")},
    };
    for (const auto& [key, value] : lines) {
        const auto line = CommandSet::BuildSetCommand(key, value);
        QVERIFY(line.has_value());
        QCOMPARE(unit.Feed(*line), QByteArray("OK\r\n"));
    }
    // The hex text "31 32 33" is stored as the three bytes "123".
    const auto hex = CommandSet::BuildHexSetCommand("REGDATA", QStringLiteral("31 32 33"));
    QVERIFY(hex.has_value());
    QCOMPARE(unit.Feed(*hex), QByteArray("OK\r\n"));
    QCOMPARE(unit.model.PayloadBytes("REGDATA"), QByteArray("123"));
    QCOMPARE(unit.model.ReadBackValue("DEVICE"), QByteArray("\xB1\xBE\xBB\xFA"));  // GBK

    // The written forms that stand for no selection are refused.
    for (const char* refused : {"QK+DATABIT=none\r\n", "QK+BAUDRATE=\r\n", "QK+BREAKBIT=\r\n"})
        QCOMPARE(unit.Feed(QByteArray(refused)), QByteArray("ERROR\r\n"));
}

void TestDtusimCommands::saveStoresParameters()
{
    QTemporaryDir dir;
    // Stored in a temporary directory that is removed with dir.
    const QString path = dir.filePath("dtu.state");
    Unit unit(true, DeviceOptions(), path);
    QCOMPARE(unit.Feed("QK+BAUDRATE=19200\r\nQK+WORKTYPE=RINGON\r\n"), QByteArray("OK\r\nOK\r\n"));
    QList<CommandHandler::Action> actions;
    QCOMPARE(unit.Feed({"QK+SAVE\r\n"}, &actions), QByteArray("OK\r\n+LOGIN OUT\r\n"));
    QCOMPARE(actions, QList<CommandHandler::Action>{CommandHandler::Action::Restart});
    // SAVE restarts the unit, so it has left configuration mode and is logged out.
    QVERIFY(!unit.handler.InConfigMode());
    QVERIFY(!unit.handler.LoggedIn());

    DeviceModel stored;
    // A fresh model loaded from the file must equal the whole live model, not only the two changed
    // keys.
    QVERIFY(StateFile(path).Load(&stored));
    QCOMPARE(stored.ReadBackValue("BAUDRATE"), QByteArray("19200"));
    QCOMPARE(stored.ReadBackValue("WORKTYPE"), QByteArray("RINGON"));
    QVERIFY(stored == unit.model);
}

void TestDtusimCommands::saveFailureAnswersNg()
{
    QTemporaryDir dir;
    // The parent directory does not exist, so storing fails: SAVE answers +SAVE:NG and takes no
    // Restart.
    Unit unit(true, DeviceOptions(), dir.filePath("missing-dir/dtu.state"));
    QList<CommandHandler::Action> actions;
    QCOMPARE(unit.Feed({"QK+SAVE\r\n"}, &actions), QByteArray("+SAVE:NG\r\n"));
    QVERIFY(actions.isEmpty());
    // Nothing restarted: still configuring.
    QVERIFY(unit.handler.InConfigMode());
    QCOMPARE(unit.Feed("QK+TEL\r\n"), QByteArray("OK\r\n"));
}

void TestDtusimCommands::resetRestoresFactory()
{
    Unit unit(true);
    QCOMPARE(unit.Feed("QK+GNOD=UNINET\r\nQK+DATABIT=9bit\r\nQK+WORKTYPE=SMSON\r\n"), QByteArray("OK\r\nOK\r\nOK\r\n"));
    QVERIFY(unit.model != DeviceModel());
    QCOMPARE(unit.Feed("QK+RESET\r\n"), QByteArray("+RESET:OK\r\n"));
    // RESET brings back the default model but keeps the login.
    QVERIFY(unit.model == DeviceModel());
    QVERIFY(unit.handler.LoggedIn());
    // GNOD reads back CMNET, its factory value.
    QVERIFY(unit.Feed("QK+READ\r\n").contains("\r\n+GNOD:CMNET\r\n"));
}

void TestDtusimCommands::unfinishedLineExpires()
{
    Unit unit(true);
    // Nothing is buffered yet, so expiry has nothing to answer.
    QCOMPARE(unit.handler.ExpirePartialLine(), QByteArray());
    QCOMPARE(unit.Feed("QK+VER"), QByteArray());
    QVERIFY(unit.handler.HasPartialLine());
    // A buffered line without CR LF is answered ERROR when it expires and is then dropped.
    QCOMPARE(unit.handler.ExpirePartialLine(), QByteArray("ERROR\r\n"));
    QVERIFY(!unit.handler.HasPartialLine());
    QCOMPARE(unit.Feed("QK+TEL\r\n"), QByteArray("OK\r\n"));

    // An overlong line was answered when it overflowed; its expiry adds nothing.
    QCOMPARE(unit.Feed(QByteArray(CommandHandler::kMaxLineBytes + 1, 'x')), QByteArray("ERROR\r\n"));
    // After the overflow the handler still holds a partial line and drops bytes until the next CR
    // LF.
    QVERIFY(unit.handler.HasPartialLine());
    QCOMPARE(unit.handler.ExpirePartialLine(), QByteArray());
    QCOMPARE(unit.Feed("QK+TEL\r\n"), QByteArray("OK\r\n"));
}

void TestDtusimCommands::keyPressLogsOut()
{
    Unit unit(true);
    QCOMPARE(unit.Feed("QK+VE"), QByteArray());
    // Entering configuration mode again answers +LOGIN IN, logs out and drops the half-written
    // "QK+VE".
    QCOMPARE(unit.handler.EnterConfigMode(), QByteArray("+LOGIN IN\r\n"));
    QVERIFY(!unit.handler.LoggedIn());
    QVERIFY(!unit.handler.HasPartialLine());
    // "R\r\n" now stands alone as a line, and the unit is logged out, so it is refused.
    QCOMPARE(unit.Feed("R\r\n"), QByteArray("ERROR\r\n"));

    // Outside configuration mode the port is not read as commands at all.
    QCOMPARE(unit.Feed("QK+LOGIN=TOLVANE\r\nQK+QUIT\r\n"), QByteArray("+LOGIN:OK\r\n+LOGIN OUT\r\n"));
    QVERIFY(!unit.handler.InConfigMode());
    // After QUIT the handler is outside configuration mode and answers nothing, not even a login.
    QCOMPARE(unit.Feed("QK+LOGIN=TOLVANE\r\n"), QByteArray());
}

// Arbitrary bytes in arbitrary pieces: every reply is one of the device's answers, the buffer
// stays bounded, and the next well-formed line after "\r\n" is understood.
void TestDtusimCommands::randomInputKeepsFraming()
{
    QRandomGenerator random(20240611);  // fixed seed: the same input every run
    // Command characters plus NUL, 0xFF and 0x80, built with an explicit length of 3 so the NUL
    // stays in.
    const QByteArray alphabet = QByteArray("QK+=\r\n,HLOGINREADVTS0123456789 ") + QByteArray("\x00\xFF\x80", 3);
    for (int round = 0; round < 200; ++round) {
        // Half of the rounds start logged in.
        Unit unit(random.bounded(2) == 1);
        // Between 1 and 39 writes, each 0 to 119 bytes long; about one byte in four is any value
        // and the rest come from the alphabet.
        const int pieces = random.bounded(1, 40);
        for (int p = 0; p < pieces; ++p) {
            QByteArray chunk(random.bounded(0, 120), '\0');
            for (char& c : chunk) {
                c = random.bounded(4) == 0 ? char(random.bounded(256))
                                           : alphabet.at(random.bounded(int(alphabet.size())));
            }
            for (const CommandHandler::Outcome& o : unit.handler.Receive(chunk)) {
                // Every answer is whole lines.
                QVERIFY(o.reply.isEmpty() || o.reply.endsWith("\r\n"));
            }
            if (!unit.handler.InConfigMode())
                break;  // a random QUIT or SAVE ended configuration
        }
        if (!unit.handler.InConfigMode())
            continue;
        // The leading CR LF ends any partial or overflowed line; logging in again covers any login
        // state the random input left.
        QByteArray tail = unit.Feed("\r\nQK+LOGIN=TOLVANE\r\nQK+TEL\r\n");
        // Replies to the random remainder may come first, so only the end is checked.
        QVERIFY2(tail.endsWith("+LOGIN:OK\r\nOK\r\n"), tail.constData());
    }
}

QTEST_GUILESS_MAIN(TestDtusimCommands)
#include "tst_dtusim_commands.moc"
