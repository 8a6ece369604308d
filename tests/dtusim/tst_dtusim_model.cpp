// The simulated unit's parameter memory: which written values it accepts, how it reports
// them back, and that its storage file brings the same state back.
#include "DeviceModel.h"
#include "StateFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Qt Test runs each private slot as a test; a slot ending in _data only fills a table, and its
// partner without the suffix runs once per row of it.
class TestDtusimModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void factoryDefaults();
    void setValue_data();
    void setValue();
    void refusedValueKeepsOldOne();
    void workType_data();
    void workType();
    void payloadBytes_data();
    void payloadBytes();
    void stateFileRoundTrip();
    void stateFileSkipsRefusedLines();
    void stateFileSaveFailure();
    void memoryStorageWithoutPath();
    void stateFileIsOwnerOnly_data();
    void stateFileIsOwnerOnly();
    void stateFileNotReadWholeIsKept_data();
    void stateFileNotReadWholeIsKept();
};

void TestDtusimModel::factoryDefaults()
{
    DeviceModel model;
    // Keys() is static, so its count and its first and last entries fix the key order that the
    // read-back text below must follow.
    QCOMPARE(DeviceModel::Keys().size(), 33);
    QCOMPARE(DeviceModel::Keys().first(), QByteArray("DUSER"));
    QCOMPARE(DeviceModel::Keys().last(), QByteArray("SMSCOM"));
    // Several read-back values differ from what Set takes: DATABIT reads "8" but is written with a
    // "bit" suffix, as setValue_data shows.
    QCOMPARE(model.ReadBackValue("BAUDRATE"), QByteArray("9600"));
    QCOMPARE(model.ReadBackValue("DATABIT"), QByteArray("8"));
    QCOMPARE(model.ReadBackValue("BREAKBIT"), QByteArray("1"));
    QCOMPARE(model.ReadBackValue("PCENTERADDR"), QByteArray("127.0.0.1"));
    QCOMPARE(model.ReadBackValue("PCENTERPORT"), QByteArray("8800"));
    QCOMPARE(model.ReadBackValue("WORKTYPE"), QByteArray("ONLINE"));
    QCOMPARE(model.ReadBackValue("REGDATA"), QByteArray("H,3132333435"));

    // Every key has one line, in key order, and nothing else.
    const QList<QByteArray> lines = model.ReadBackLines().split('\n');
    // Worked: 33 lines, each ending "\r\n", split on '\n' give 33 pieces ending in '\r' plus one
    // empty piece after the final '\n', so 34 pieces.
    QCOMPARE(lines.size(), 34);  // the text ends with "\r\n", so the last piece is empty
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < 33; ++i) {
        // Piece i must start with "+KEY:" for Keys()[i], so read-back order follows the key table
        // exactly, with no keys skipped or added.
        QVERIFY2(lines[i].startsWith('+' + DeviceModel::Keys()[i] + ':'), lines[i].constData());
        QVERIFY(lines[i].endsWith('\r'));
    }

    // Defaults are values the device itself would accept.
    DeviceModel rebuilt;
    // WrittenForms yields key/value pairs in the form Set takes rather than the read-back form;
    // replaying them into a fresh model shows each default passes the model's own checks.
    for (const auto& [key, value] : model.WrittenForms())
        QVERIFY2(rebuilt.Set(key, value), key + '=' + value);
}

void TestDtusimModel::setValue_data()
{
    // Per row: the key, the value given to Set, whether Set must accept it, and the expected
    // ReadBackValue afterwards; readBack is left empty on refused rows, where it is never checked.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("readBack");

    // Decimal digits with a length limit.
    QTest::newRow("DUSER 11 digits") << QByteArray("DUSER") << QByteArray("13800138000") << true
                                     << QByteArray("13800138000");
    // An empty DUSER is accepted, which is the value stateFileRoundTrip expects back for a key
    // left at its default.
    QTest::newRow("DUSER empty") << QByteArray("DUSER") << QByteArray("") << true << QByteArray("");
    QTest::newRow("DUSER 12 digits") << QByteArray("DUSER") << QByteArray("138001380001") << false << QByteArray();
    QTest::newRow("DUSER letter") << QByteArray("DUSER") << QByteArray("1380013800a") << false << QByteArray();
    QTest::newRow("DPSWD 6 digits") << QByteArray("DPSWD") << QByteArray("123456") << true << QByteArray("123456");
    QTest::newRow("DPSWD 7 digits") << QByteArray("DPSWD") << QByteArray("1234567") << false << QByteArray();

    // Lists: written form in, read-back form out.
    QTest::newRow("BAUDRATE 115200") << QByteArray("BAUDRATE") << QByteArray("115200") << true << QByteArray("115200");
    QTest::newRow("BAUDRATE 1200") << QByteArray("BAUDRATE") << QByteArray("1200") << true << QByteArray("1200");
    QTest::newRow("BAUDRATE 14400") << QByteArray("BAUDRATE") << QByteArray("14400") << false << QByteArray();
    QTest::newRow("BAUDRATE trailing space") << QByteArray("BAUDRATE") << QByteArray("9600 ") << false << QByteArray();
    QTest::newRow("BAUDRATE empty") << QByteArray("BAUDRATE") << QByteArray("") << false << QByteArray();
    QTest::newRow("CHECKBIT EVEN") << QByteArray("CHECKBIT") << QByteArray("EVEN") << true << QByteArray("EVEN");
    QTest::newRow("CHECKBIT lower case") << QByteArray("CHECKBIT") << QByteArray("even") << false << QByteArray();
    QTest::newRow("CHECKBIT empty") << QByteArray("CHECKBIT") << QByteArray("") << false << QByteArray();
    // DATABIT and BREAKBIT are written with the "bit" suffix and read back without it; the bare
    // number is refused, so the two forms are not interchangeable.
    QTest::newRow("DATABIT 9bit") << QByteArray("DATABIT") << QByteArray("9bit") << true << QByteArray("9");
    QTest::newRow("DATABIT 8bit") << QByteArray("DATABIT") << QByteArray("8bit") << true << QByteArray("8");
    QTest::newRow("DATABIT none") << QByteArray("DATABIT") << QByteArray("none") << false << QByteArray();
    QTest::newRow("DATABIT bare 9") << QByteArray("DATABIT") << QByteArray("9") << false << QByteArray();
    QTest::newRow("BREAKBIT 1.5bit") << QByteArray("BREAKBIT") << QByteArray("1.5bit") << true << QByteArray("1.5");
    QTest::newRow("BREAKBIT 2bit") << QByteArray("BREAKBIT") << QByteArray("2bit") << true << QByteArray("2");
    QTest::newRow("BREAKBIT 3bit") << QByteArray("BREAKBIT") << QByteArray("3bit") << false << QByteArray();
    QTest::newRow("PCENTERPROTOCOL UDP") << QByteArray("PCENTERPROTOCOL") << QByteArray("UDP") << true
                                         << QByteArray("UDP");
    QTest::newRow("SCENTERPROTOCOL SCTP")
        << QByteArray("SCENTERPROTOCOL") << QByteArray("SCTP") << false << QByteArray();

    // Switches.
    QTest::newRow("DEBUG ON") << QByteArray("DEBUG") << QByteArray("ON") << true << QByteArray("ON");
    QTest::newRow("SMSCOM ON") << QByteArray("SMSCOM") << QByteArray("ON") << true << QByteArray("ON");
    QTest::newRow("REGENABLE OFF") << QByteArray("REGENABLE") << QByteArray("OFF") << true << QByteArray("OFF");
    QTest::newRow("DEVSHOW on") << QByteArray("DEVSHOW") << QByteArray("on") << false << QByteArray();
    QTest::newRow("SHUTENABLE 1") << QByteArray("SHUTENABLE") << QByteArray("1") << false << QByteArray();

    // Numbers with ranges; leading zeros are read as decimal.
    QTest::newRow("ITVTIME 255") << QByteArray("ITVTIME") << QByteArray("255") << true << QByteArray("255");
    QTest::newRow("ITVTIME 256") << QByteArray("ITVTIME") << QByteArray("256") << false << QByteArray();
    QTest::newRow("ITVTIME 0") << QByteArray("ITVTIME") << QByteArray("0") << true << QByteArray("0");
    QTest::newRow("ITVTIME empty") << QByteArray("ITVTIME") << QByteArray("") << false << QByteArray();
    QTest::newRow("ITVTIME negative") << QByteArray("ITVTIME") << QByteArray("-1") << false << QByteArray();
    // "007" is accepted and reads back as "7": the digits are parsed as a decimal number and
    // formatted again rather than stored as typed.
    QTest::newRow("MAXPACKET 007") << QByteArray("MAXPACKET") << QByteArray("007") << true << QByteArray("7");
    QTest::newRow("HEARTTIME 65535") << QByteArray("HEARTTIME") << QByteArray("65535") << true << QByteArray("65535");
    QTest::newRow("HEARTTIME 65536") << QByteArray("HEARTTIME") << QByteArray("65536") << false << QByteArray();
    // A value far past every range here must be refused, not wrapped into range by overflow.
    QTest::newRow("HEARTTIME huge") << QByteArray("HEARTTIME") << QByteArray("99999999999999999999") << false
                                    << QByteArray();
    QTest::newRow("RECNTIME 30") << QByteArray("RECNTIME") << QByteArray("30") << true << QByteArray("30");
    QTest::newRow("RECNTMAX 0") << QByteArray("RECNTMAX") << QByteArray("0") << true << QByteArray("0");
    QTest::newRow("RECNTMAX 256") << QByteArray("RECNTMAX") << QByteArray("256") << false << QByteArray();
    // Only whole decimal numbers are taken; a fractional value is refused even though 1 would be
    // in range.
    QTest::newRow("IDLETIME 1.5") << QByteArray("IDLETIME") << QByteArray("1.5") << false << QByteArray();
    QTest::newRow("PCENTERPORT 65535") << QByteArray("PCENTERPORT") << QByteArray("65535") << true
                                       << QByteArray("65535");
    QTest::newRow("SCENTERPORT 70000") << QByteArray("SCENTERPORT") << QByteArray("70000") << false << QByteArray();

    // Free text counted in bytes (GBK: two bytes a Chinese character).
    QTest::newRow("GNOD 14 bytes") << QByteArray("GNOD") << QByteArray("abcdefghijklmn") << true
                                   << QByteArray("abcdefghijklmn");
    QTest::newRow("GNOD 15 bytes") << QByteArray("GNOD") << QByteArray("abcdefghijklmno") << false << QByteArray();
    // The limit counts bytes: this 14-byte value in two-byte GBK characters is accepted unchanged,
    // just as 14 ASCII bytes are for GNOD.
    QTest::newRow("GUSER GBK 7 characters")
        << QByteArray("GUSER") << QByteArray("\xD6\xD0\xB9\xFA\xD2\xC6\xB6\xAF\xCD\xA8\xD0\xC5\xBF\xA8") << true
        << QByteArray("\xD6\xD0\xB9\xFA\xD2\xC6\xB6\xAF\xCD\xA8\xD0\xC5\xBF\xA8");
    // A control byte is refused in free text even when the length is well within the limit.
    QTest::newRow("GPSWD control byte") << QByteArray("GPSWD") << QByteArray("ab\x01") << false << QByteArray();
    QTest::newRow("PCENTERADDR name") << QByteArray("PCENTERADDR") << QByteArray("center.example.com") << true
                                      << QByteArray("center.example.com");
    // 50 bytes is the longest address accepted in these rows; the 51-byte row is refused.
    QTest::newRow("PCENTERADDR 50 bytes")
        << QByteArray("PCENTERADDR") << QByteArray(50, 'a') << true << QByteArray(50, 'a');
    QTest::newRow("SCENTERADDR 51 bytes") << QByteArray("SCENTERADDR") << QByteArray(51, 'a') << false << QByteArray();

    // Dotted quads.
    QTest::newRow("PDNSIP 8.8.8.8") << QByteArray("PDNSIP") << QByteArray("8.8.8.8") << true << QByteArray("8.8.8.8");
    QTest::newRow("SDNSIP 0.0.0.0") << QByteArray("SDNSIP") << QByteArray("0.0.0.0") << true << QByteArray("0.0.0.0");
    QTest::newRow("PDNSIP 256") << QByteArray("PDNSIP") << QByteArray("1.2.3.256") << false << QByteArray();
    QTest::newRow("PDNSIP three parts") << QByteArray("PDNSIP") << QByteArray("1.2.3") << false << QByteArray();
    QTest::newRow("PDNSIP empty part") << QByteArray("PDNSIP") << QByteArray("1..3.4") << false << QByteArray();
    QTest::newRow("SDNSIP name") << QByteArray("SDNSIP") << QByteArray("dns.local") << false << QByteArray();

    // Payloads: text or "H," and hex pairs; limits without the marker.
    QTest::newRow("REGDATA text") << QByteArray("REGDATA") << QByteArray("hello") << true << QByteArray("hello");
    QTest::newRow("REGDATA hex") << QByteArray("REGDATA") << QByteArray("H,0102") << true << QByteArray("H,0102");
    QTest::newRow("REGDATA hex with blanks")
        << QByteArray("REGDATA") << QByteArray("H,01 02 0a") << true << QByteArray("H,01 02 0a");
    QTest::newRow("REGDATA odd hex") << QByteArray("REGDATA") << QByteArray("H,012") << false << QByteArray();
    QTest::newRow("REGDATA not hex") << QByteArray("REGDATA") << QByteArray("H,0G") << false << QByteArray();
    QTest::newRow("REGDATA 80 characters")
        << QByteArray("REGDATA") << QByteArray(80, 'x') << true << QByteArray(80, 'x');
    QTest::newRow("REGDATA 81 characters") << QByteArray("REGDATA") << QByteArray(81, 'x') << false << QByteArray();
    // Worked: the limit leaves out the marker, so "H," plus 80 hex characters (82 bytes in all)
    // passes like 80 text characters, while 82 hex characters after the marker fail.
    QTest::newRow("REGDATA H, and 80 hex")
        << QByteArray("REGDATA") << "H," + QByteArray(80, 'A') << true << "H," + QByteArray(80, 'A');
    QTest::newRow("REGDATA H, and 82 hex")
        << QByteArray("REGDATA") << "H," + QByteArray(82, 'A') << false << QByteArray();
    QTest::newRow("HEARTDATA 30") << QByteArray("HEARTDATA") << QByteArray(30, 'h') << true << QByteArray(30, 'h');
    QTest::newRow("HEARTDATA 31") << QByteArray("HEARTDATA") << QByteArray(31, 'h') << false << QByteArray();
    // The marker alone is accepted as an empty hex payload; payloadBytes shows it decodes to no
    // bytes.
    QTest::newRow("SHUTDATA empty hex") << QByteArray("SHUTDATA") << QByteArray("H,") << true << QByteArray("H,");
    QTest::newRow("DEVICE 16") << QByteArray("DEVICE") << QByteArray(16, 'd') << true << QByteArray(16, 'd');
    QTest::newRow("DEVICE 17") << QByteArray("DEVICE") << QByteArray(17, 'd') << false << QByteArray();
    // Only the upper-case marker selects hex; "h,zz" is plain text, so its non-hex characters are
    // not checked.
    QTest::newRow("DEVICE lower-case marker is text")
        << QByteArray("DEVICE") << QByteArray("h,zz") << true << QByteArray("h,zz");

    // A key not in Keys() is refused; setValue then checks that the model is unchanged.
    QTest::newRow("unknown key") << QByteArray("APN") << QByteArray("CMNET") << false << QByteArray();
}

void TestDtusimModel::setValue()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, readBack);

    DeviceModel model;
    // Copy taken before Set so that, on refusal, operator== can show that no value changed.
    const DeviceModel before = model;
    QCOMPARE(model.Set(key, value), accepted);
    if (accepted) {
        QCOMPARE(model.ReadBackValue(key), readBack);
        // Besides the single value, the full read-back text must hold the exact line
        // "+KEY:value\r\n".
        QVERIFY(model.ReadBackLines().contains('+' + key + ':' + readBack + "\r\n"));
    } else {
        QVERIFY(model == before);
    }
}

// A refused write must leave the earlier accepted value in place, not clear it or fall back to the
// default.
void TestDtusimModel::refusedValueKeepsOldOne()
{
    DeviceModel model;
    QVERIFY(model.Set("BAUDRATE", "38400"));
    QVERIFY(!model.Set("BAUDRATE", "38401"));
    QCOMPARE(model.ReadBackValue("BAUDRATE"), QByteArray("38400"));
}

void TestDtusimModel::workType_data()
{
    // writes go to WORKTYPE in order; accepted[i] is the expected Set result for writes[i];
    // readBack is the final read-back value.
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<QByteArray>("readBack");

    using L = QList<QByteArray>;
    using B = QList<bool>;
    QTest::newRow("online") << L{"ONLINE"} << B{true} << QByteArray("ONLINE");
    QTest::newRow("sleep") << L{"NONE"} << B{true} << QByteArray("NONE");
    QTest::newRow("data trigger") << L{"DATAON"} << B{true} << QByteArray("DATAON");
    // WORKTYPE keeps a set of trigger sources: each accepted "...ON" word adds one, and read-back
    // joins the set with commas.
    QTest::newRow("sources combine") << L{"DATAON", "SMSON"} << B{true, true} << QByteArray("DATAON,SMSON");
    // Read-back order is fixed as DATAON, SMSON, RINGON, whatever order the sources were written
    // in.
    QTest::newRow("listed in fixed order")
        << L{"RINGON", "SMSON", "DATAON"} << B{true, true, true} << QByteArray("DATAON,SMSON,RINGON");
    QTest::newRow("one source off") << L{"DATAON", "RINGON", "DATAOFF"} << B{true, true, true} << QByteArray("RINGON");
    // Turning off the only source leaves an empty set, which reads back as "NONE".
    QTest::newRow("last source off sleeps") << L{"SMSON", "SMSOFF"} << B{true, true} << QByteArray("NONE");
    QTest::newRow("off while online changes nothing")
        << L{"ONLINE", "RINGOFF"} << B{true, true} << QByteArray("ONLINE");
    // ONLINE clears every source, and a source written after ONLINE starts a new set holding only
    // itself.
    QTest::newRow("online clears sources")
        << L{"DATAON", "SMSON", "ONLINE"} << B{true, true, true} << QByteArray("ONLINE");
    QTest::newRow("source after online starts afresh")
        << L{"DATAON", "ONLINE", "SMSON"} << B{true, true, true} << QByteArray("SMSON");
    // One word per write: the comma-joined read-back form is refused, so the default ONLINE stays.
    QTest::newRow("combined text refused") << L{"DATAON,SMSON"} << B{false} << QByteArray("ONLINE");
    QTest::newRow("empty refused") << L{""} << B{false} << QByteArray("ONLINE");
    QTest::newRow("lower case refused") << L{"online"} << B{false} << QByteArray("ONLINE");
}

void TestDtusimModel::workType()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<bool>, accepted);
    QFETCH(QByteArray, readBack);

    DeviceModel model;
    // writes and accepted are parallel lists; each row must give them the same length.
    for (int i = 0; i < writes.size(); ++i)
        QCOMPARE(model.Set("WORKTYPE", writes[i]), accepted[i]);
    QCOMPARE(model.ReadBackValue("WORKTYPE"), readBack);

    // The stored form rebuilds the same state.
    DeviceModel rebuilt;
    // The comma-joined read-back is refused by Set, so WrittenForms must give WORKTYPE as writes
    // Set accepts; replaying them must rebuild an equal model.
    for (const auto& [key, value] : model.WrittenForms())
        QVERIFY(rebuilt.Set(key, value));
    QCOMPARE(rebuilt.ReadBackValue("WORKTYPE"), readBack);
    QVERIFY(rebuilt == model);
}

void TestDtusimModel::payloadBytes_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("text as is") << QByteArray("REGDATA") << QByteArray("LOGIN 01") << QByteArray("LOGIN 01");
    // "H,3132FE00" decodes pair by pair into four bytes; the explicit length 4 keeps the trailing
    // zero byte, which the C-string constructor would drop.
    QTest::newRow("hex decoded") << QByteArray("REGDATA") << QByteArray("H,3132FE00") << QByteArray("12\xFE\x00", 4);
    // Lower-case hex digits are accepted, and blanks between pairs are skipped when decoding.
    QTest::newRow("hex with blanks") << QByteArray("HEARTDATA") << QByteArray("H,fe ff") << QByteArray("\xFE\xFF");
    QTest::newRow("empty hex") << QByteArray("SHUTDATA") << QByteArray("H,") << QByteArray();
    // The marker counts only at the very start of the value; anywhere else it is ordinary text.
    QTest::newRow("marker inside text stays text")
        << QByteArray("DEVICE") << QByteArray("ID H,01") << QByteArray("ID H,01");
}

void TestDtusimModel::payloadBytes()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, bytes);
    DeviceModel model;
    QVERIFY(model.Set(key, value));
    // PayloadBytes gives the bytes that are sent: text unchanged, hex decoded.
    QCOMPARE(model.PayloadBytes(key), bytes);
}

// Saving and loading again must restore everything, including a two-source WORKTYPE, non-ASCII
// text and a hex payload with blanks.
void TestDtusimModel::stateFileRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StateFile store(dir.filePath("dtu.state"));

    DeviceModel model;
    QVERIFY(model.Set("DATABIT", "9bit"));
    QVERIFY(model.Set("BREAKBIT", "1.5bit"));
    QVERIFY(model.Set("WORKTYPE", "SMSON"));
    QVERIFY(model.Set("WORKTYPE", "RINGON"));
    QVERIFY(model.Set("GNOD", "\xD2\xC6\xB6\xAF"));
    QVERIFY(model.Set("REGDATA", "H,01 02"));
    QVERIFY(model.Set("PCENTERPORT", "9000"));
    QVERIFY(store.Save(model));

    DeviceModel loaded;
    QVERIFY(loaded.Set("DUSER", "123"));  // anything not stored must go back to the default
    // Starts at -1 so the check below proves Load writes the count even when nothing is refused.
    int rejected = -1;
    QVERIFY(store.Load(&loaded, &rejected));
    QCOMPARE(rejected, 0);
    QVERIFY(loaded == model);
    QCOMPARE(loaded.ReadBackLines(), model.ReadBackLines());
    QCOMPARE(loaded.ReadBackValue("DUSER"), QByteArray());
}

void TestDtusimModel::stateFileSkipsRefusedLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dtu.state");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file mixes line kinds: a comment, a good value, a value Set refuses, an unknown key, a
    // line with no '=', a CRLF ending and a blank line.
    file.write("# comment\nBAUDRATE=19200\nBAUDRATE=12\nNOSUCHKEY=1\nno equals sign\n"
               "WORKTYPE=DATAON\r\n\nITVTIME=100\n");
    file.close();

    DeviceModel model;
    int rejected = 0;
    QVERIFY(StateFile(path).Load(&model, &rejected));
    // Worked: three lines are refused, "BAUDRATE=12", "NOSUCHKEY=1" and "no equals sign"; the
    // comment and the blank line are not counted.
    QCOMPARE(rejected, 3);
    // The refused "BAUDRATE=12" after "BAUDRATE=19200" leaves 19200, just as a refused Set would.
    QCOMPARE(model.ReadBackValue("BAUDRATE"), QByteArray("19200"));
    // The '\r' of the CRLF line is dropped before the value reaches Set; "DATAON\r" would be
    // refused.
    QCOMPARE(model.ReadBackValue("WORKTYPE"), QByteArray("DATAON"));
    QCOMPARE(model.ReadBackValue("ITVTIME"), QByteArray("100"));

    // A file that is not there means factory settings.
    DeviceModel fresh;
    QVERIFY(fresh.Set("BAUDRATE", "1200"));
    // A file that does not exist loads successfully and resets the model to factory defaults.
    QVERIFY(StateFile(dir.filePath("missing.state")).Load(&fresh));
    QVERIFY(fresh == DeviceModel());
}

void TestDtusimModel::stateFileSaveFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("no/such/dir/dtu.state");
    StateFile store(path);
    // Result<> carries success or failure and, on failure, an error text.
    const Result<> saved = store.Save(DeviceModel());
    QVERIFY(!saved.ok());
    QVERIFY(!saved.error().isEmpty());
    // A failed Save leaves no file behind at the target path.
    QVERIFY(!QFile::exists(path));
}

void TestDtusimModel::memoryStorageWithoutPath()
{
    // With no path, StateFile is not persistent, yet Save followed by Load still round-trips the
    // model through memory.
    StateFile store;
    QVERIFY(!store.IsPersistent());
    DeviceModel model;
    QVERIFY(model.Set("HEARTTIME", "15"));
    QVERIFY(store.Save(model));
    DeviceModel loaded;
    QVERIFY(store.Load(&loaded));
    QCOMPARE(loaded.ReadBackValue("HEARTTIME"), QByteArray("15"));
}

void TestDtusimModel::stateFileIsOwnerOnly_data()
{
    // replace: whether a state file already exists with group and other read bits before the Save
    // under test.
    QTest::addColumn<bool>("replace");
    QTest::newRow("new file") << false;
    QTest::newRow("replaced world-readable file") << true;
}

void TestDtusimModel::stateFileIsOwnerOnly()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath("dtu.state");
    StateFile store(path);
    if (replace) {
        DeviceModel old;
        QVERIFY(store.Save(old));
        // Widens the saved file to owner read-write plus group and other read, so the next Save
        // must tighten the mode rather than keep it.
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        DeviceModel loaded;
        // A Load happens between the two saves; the later Save must still leave only owner bits.
        QVERIFY(store.Load(&loaded));
    }
    DeviceModel model;
    QVERIFY(model.Set("GPSWD", "secret"));
    QVERIFY(store.Save(model));
    const QFile::Permissions mode = QFile::permissions(path);
    // No group or other bit may remain, whether the file was created or replaced.
    QCOMPARE(mode
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFile::Permissions());
    QVERIFY(mode.testFlag(QFileDevice::ReadOwner));
    QVERIFY(mode.testFlag(QFileDevice::WriteOwner));
}

void TestDtusimModel::stateFileNotReadWholeIsKept_data()
{
    // contents are written raw to the state file before the StateFile is built.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("unreadable");  // no read permission
    QTest::addColumn<bool>("loads");  // Load succeeds, with refused lines
    QTest::newRow("no read permission") << QByteArray("BAUDRATE=19200\n") << true << false;
    // Contents not in KEY=value form; the explicit length 10 keeps the embedded zero bytes.
    QTest::newRow("not a parameter file") << QByteArray("\x7f"
                                                        "ELF\x02\x01\x01\0\0\0",
                                                        10)
                                          << false << true;
    // A single refused line is enough for the file to count as not read whole.
    QTest::newRow("one line refused") << QByteArray("BAUDRATE=19200\nGPSWD=kept\nBAUDRATE=12\n") << false << true;
}

void TestDtusimModel::stateFileNotReadWholeIsKept()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, unreadable);
    QFETCH(bool, loads);
    // Under the superuser, removing read permission would not make Load fail, so that row is
    // skipped.
    if (unreadable && ::geteuid() == 0)
        QSKIP("permissions do not stop the superuser");
    QTemporaryDir dir;
    const QString path = dir.filePath("dtu.state");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    if (unreadable)
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));

    StateFile store(path);
    DeviceModel model;
    QVERIFY(model.Set("DUSER", "123"));
    const DeviceModel before = model;
    int rejected = 0;
    const Result<> loaded = store.Load(&model, &rejected);
    QCOMPARE(loaded.ok(), loads);
    if (loads) {
        // A file with refused lines still loads, and the refused count is above zero.
        QVERIFY(rejected > 0);
    } else {
        QVERIFY(!loaded.error().isEmpty());
        QVERIFY(model == before);  // nothing of a file not read
    }
    // After a Load that failed or refused lines, Save must refuse to overwrite the file and name
    // its path in the error.
    const Result<> saved = store.Save(DeviceModel());
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error().contains(path), qPrintable(saved.error()));
    // Read permission is given back so the original bytes can be reread and compared.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

QTEST_GUILESS_MAIN(TestDtusimModel)
#include "tst_dtusim_model.moc"
