// The sections-and-keys reader: matching, trimming, repeats and GBK-aware scanning.
#include "IniReader.h"

#include <QStringEncoder>
#include <QtTest>

namespace {

// Produces the GBK bytes the reader takes as input, so the rows with Chinese names carry two bytes
// for each Chinese character and one byte for each ASCII character.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

}  // namespace

// Each `_data` slot supplies the rows for the slot of the same name without the suffix. QtTest
// runs that slot once for each row.
class TestIniReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data();
    void lookup();
    void readCutsAtWholeCharacters_data();
    void readCutsAtWholeCharacters();
    void readGivesDefaultForMissingKey();
};

// Each row gives the raw file bytes, the section and key to ask for, whether Value should find
// them, and the expected raw bytes. The value is only compared when found is true, so rows that
// expect a miss carry an empty QByteArray.
void TestIniReader::lookup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");

    // The blank line after the first head shows that empty lines are skipped. VENDOR lives only
    // under the first section, which the next row relies on.
    const QByteArray basic
        = ToGbk(QStringLiteral("[设备信息]\r\n\r\nVENDOR=TOLVANE\r\n[数据中心配置]\r\nGPRS接入点名称=cmnet\r\n"));
    QTest::newRow("plain key") << basic << QStringLiteral("设备信息") << QStringLiteral("VENDOR") << true
                               << QByteArray("TOLVANE");
    QTest::newRow("key of another section")
        << basic << QStringLiteral("数据中心配置") << QStringLiteral("VENDOR") << false << QByteArray();
    QTest::newRow("missing section") << basic << QStringLiteral("用户界面配置") << QStringLiteral("VENDOR") << false
                                     << QByteArray();
    QTest::newRow("mixed-script key") << basic << QStringLiteral("数据中心配置") << QStringLiteral("GPRS接入点名称")
                                      << true << QByteArray("cmnet");
    QTest::newRow("names ignore letter case")
        << basic << QStringLiteral("设备信息") << QStringLiteral("vendor") << true << QByteArray("TOLVANE");
    QTest::newRow("key name ignores letter case in a Chinese key")
        << basic << QStringLiteral("数据中心配置") << QStringLiteral("gprs接入点名称") << true << QByteArray("cmnet");
    // Names match regardless of letter case, but the value comes back byte for byte: asking for
    // "S"/"K" finds "[s]"/"k" and returns "MiXeD" unchanged.
    QTest::newRow("value keeps its letter case")
        << QByteArray("[s]\nk=MiXeD\n") << QStringLiteral("S") << QStringLiteral("K") << true << QByteArray("MiXeD");
    // Spaces and tabs are trimmed around the head line, inside the brackets, around the key and
    // around the value. The inner space of "a b" is kept.
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ s ]  \r\n \t k \t=  a b \t\r\n") << QStringLiteral("s") << QStringLiteral("k") << true
        << QByteArray("a b");
    QTest::newRow("empty value") << QByteArray("[s]\r\nk=\r\n") << QStringLiteral("s") << QStringLiteral("k") << true
                                 << QByteArray();
    // Only the first '=' separates key from value, so "k=a=b==" yields "a=b==".
    QTest::newRow("value holds '='") << QByteArray("[s]\r\nk=a=b==\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                     << true << QByteArray("a=b==");
    QTest::newRow("first occurrence wins") << QByteArray("[s]\r\nk=first\r\nk=second\r\n") << QStringLiteral("s")
                                           << QStringLiteral("k") << true << QByteArray("first");
    // "[S]" reopens "[s]" because section names ignore case, yet the earlier "first" still wins.
    // The next row shows that a key appearing only in the repeated section is still found.
    QTest::newRow("first occurrence wins across repeated sections")
        << QByteArray("[s]\r\nk=first\r\n[t]\r\nk=other\r\n[S]\r\nk=second\r\n") << QStringLiteral("s")
        << QStringLiteral("k") << true << QByteArray("first");
    QTest::newRow("key only in a repeated section")
        << QByteArray("[s]\r\na=1\r\n[t]\r\n[s]\r\nk=late\r\n") << QStringLiteral("s") << QStringLiteral("k") << true
        << QByteArray("late");
    QTest::newRow("order of sections does not matter")
        << QByteArray("[b]\nk=2\n[a]\nk=1\n") << QStringLiteral("a") << QStringLiteral("k") << true << QByteArray("1");
    QTest::newRow("LF line ends") << QByteArray("[s]\nk=v\n") << QStringLiteral("s") << QStringLiteral("k") << true
                                  << QByteArray("v");
    QTest::newRow("CR line ends") << QByteArray("[s]\rk=v\r") << QStringLiteral("s") << QStringLiteral("k") << true
                                  << QByteArray("v");
    QTest::newRow("last line without line end")
        << QByteArray("[s]\r\nk=v") << QStringLiteral("s") << QStringLiteral("k") << true << QByteArray("v");
    // A key line placed before any head belongs to no section, so it is not found under "[s]".
    QTest::newRow("key before any section")
        << QByteArray("k=v\r\n[s]\r\n") << QStringLiteral("s") << QStringLiteral("k") << false << QByteArray();
    QTest::newRow("lines that are neither heads nor keys")
        << QByteArray("[s]\r\nwww.example.com\r\n2013.03.07.10:01:48\r\nk=v\r\n") << QStringLiteral("s")
        << QStringLiteral("k") << true << QByteArray("v");
    QTest::newRow("a line without '=' is no key")
        << QByteArray("[s]\r\nk\r\n") << QStringLiteral("s") << QStringLiteral("k") << false << QByteArray();
    // "[t" has no closing bracket and starts no section, so "k=v" still belongs to "[s]".
    QTest::newRow("unclosed head is no section")
        << QByteArray("[s]\r\n[t\r\nk=v\r\n") << QStringLiteral("s") << QStringLiteral("k") << true << QByteArray("v");
    QTest::newRow("text after the head is ignored")
        << QByteArray("[s] note\r\nk=v\r\n") << QStringLiteral("s") << QStringLiteral("k") << true << QByteArray("v");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("s") << QStringLiteral("k") << false << QByteArray();
    // "乚" is 81 5D in GBK: its second byte is "]" and must not close the head.
    QTest::newRow("second byte equal to ']' in a section name")
        << ToGbk(QStringLiteral("[乚a]\r\nk=v\r\n")) << QStringLiteral("乚a") << QStringLiteral("k") << true
        << QByteArray("v");
    // "癆" (B0 41) and "癮" (B0 61) differ only in a second byte that looks like "A"/"a".
    QTest::newRow("Chinese names are not folded byte by byte")
        << ToGbk(QStringLiteral("[s]\r\n癆=v\r\n")) << QStringLiteral("s") << QStringLiteral("癮") << false
        << QByteArray();
    QTest::newRow("Chinese value bytes kept as they are")
        << ToGbk(QStringLiteral("[s]\r\nk=触发上线-数据触发\r\n")) << QStringLiteral("s") << QStringLiteral("k") << true
        << ToGbk(QStringLiteral("触发上线-数据触发"));
}

// The reader is built directly from the row's bytes. The optional's presence is checked against
// found before it is dereferenced, so rows expecting a miss never read the value.
void TestIniReader::lookup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);

    const IniReader ini(file);
    const auto got = ini.Value(section, key);
    QCOMPARE(got.has_value(), found);
    if (found)
        QCOMPARE(*got, value);
}

// Read cuts the value to at most limit bytes without splitting a GBK character. With 13 digits
// plus "中" (15 bytes) and a limit of 14, the character would end at byte 15, so it is dropped
// whole, leaving 13 bytes. With 12 digits plus "中", the character ends exactly at byte 14 and is
// kept, while "文" is dropped.
void TestIniReader::readCutsAtWholeCharacters_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("shorter than the limit") << QByteArray("abc") << 14 << QByteArray("abc");
    QTest::newRow("exactly the limit") << QByteArray("12345678901234") << 14 << QByteArray("12345678901234");
    QTest::newRow("ASCII tail dropped") << QByteArray("1234567890ABCDEF") << 14 << QByteArray("1234567890ABCD");
    QTest::newRow("character across the limit dropped whole")
        << ToGbk(QStringLiteral("1234567890123中")) << 14 << QByteArray("1234567890123");
    QTest::newRow("character ending at the limit kept")
        << ToGbk(QStringLiteral("123456789012中文")) << 14 << ToGbk(QStringLiteral("123456789012中"));
}

void TestIniReader::readCutsAtWholeCharacters()
{
    QFETCH(QByteArray, value);
    QFETCH(int, limit);
    QFETCH(QByteArray, expected);
    // Wraps the value in a one-key file. The key exists, so the "NOFIND" default must never appear
    // in these results.
    const IniReader ini("[s]\r\nk=" + value + "\r\n");
    QCOMPARE(ini.Read(QStringLiteral("s"), QStringLiteral("k"), "NOFIND", limit), expected);
}

// Both a missing key in an existing section and a missing section return the default as given. The
// last call shows that a limit of 49 leaves a short, present value untouched.
void TestIniReader::readGivesDefaultForMissingKey()
{
    const IniReader ini("[s]\r\nk=v\r\n");
    QCOMPARE(ini.Read(QStringLiteral("s"), QStringLiteral("other"), "NOFIND", 49), QByteArray("NOFIND"));
    QCOMPARE(ini.Read(QStringLiteral("t"), QStringLiteral("k"), "NOFIND", 49), QByteArray("NOFIND"));
    QCOMPARE(ini.Read(QStringLiteral("s"), QStringLiteral("k"), "NOFIND", 49), QByteArray("v"));
}

// No GUI application is needed because the reader works on bytes alone.
QTEST_GUILESS_MAIN(TestIniReader)
#include "tst_settings_inireader.moc"
