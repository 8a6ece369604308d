// The command line's check of a settings file before anything is sent: each problem is named
// by its line and parameter, repeated keys are warned about, and a masked password is refused.
#include "ImportSettings.h"
#include "SettingsFileCheck.h"

#include <QStringEncoder>
#include <QtTest>

namespace {

// Encodes text with Qt's GBK encoder, so that test files carry the byte form the checker reads
// rather than UTF-8.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

const QByteArray kHead = ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n"));
// The mask Check is given; the masked-password rows use a value equal to it and must be refused.
const QByteArray kMask = QByteArrayLiteral("***");

}  // namespace

class TestSettingsFileCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
    void readOnceWithALimit();
};

void TestSettingsFileCheck::refused_data()
{
    // Each row pairs a file with substrings its error must contain; the message is not compared
    // whole.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("named");  // what the message must hold
    auto gbk = [](const QString& text) { return kHead + ToGbk(text); };
    QTest::newRow("ESC in a value") << gbk(QStringLiteral("[用户界面配置]\r\n用户电话=138\x1b[2J\r\n"))
                                    << QStringList{QStringLiteral("line 4"), QStringLiteral("DUSER (用户电话)"),
                                                   QStringLiteral("0x1b")};
    QTest::newRow("BEL in an unknown key") << gbk(QStringLiteral("[x]\r\nk=\x07\r\n"))
                                           << QStringList{QStringLiteral("line 4, key k"), QStringLiteral("0x07")};
    // The length 12 is given explicitly because the literal holds a NUL, and a plain C-string
    // constructor would stop at that NUL and drop "b\r\n".
    QTest::newRow("NUL") << QByteArray(kHead + QByteArray("[x]\r\nk=a\0b\r\n", 12))
                         << QStringList{QStringLiteral("line 4"), QStringLiteral("0x00")};
    QTest::newRow("CR without LF in a value")
        << gbk(QStringLiteral("[数据中心配置]\r\nGPRS接入密码=sec\rret\r\n"))
        << QStringList{QStringLiteral("line 4"), QStringLiteral("GPSWD"), QStringLiteral("CR without LF")};
    // 0xFF followed by 0xFE cannot be decoded as GBK, so the checker must name the line and say
    // the text is not GBK.
    QTest::newRow("not GBK") << QByteArray(kHead + "[x]\r\nk=\xff\xfe\r\n")
                             << QStringList{QStringLiteral("line 4"), QStringLiteral("not GBK")};
    // The byte-order mark comes before the device section, so the refusal concerns the file's very
    // first bytes.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF" + kHead) << QStringList{QStringLiteral("byte-order mark")};
    // The same kind of file encoded as UTF-8; the error must say so and give the iconv command
    // that converts it.
    QTest::newRow("UTF-8 instead of GBK")
        << QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n[用户界面配置]\r\n用户电话=1\r\n").toUtf8()
        << QStringList{QStringLiteral("UTF-8"), QStringLiteral("iconv -f UTF-8 -t GBK")};
    // No kHead here, so the file has no VENDOR line at all.
    QTest::newRow("no vendor") << ToGbk(QStringLiteral("[用户界面配置]\r\n用户电话=1\r\n"))
                               << QStringList{QStringLiteral("VENDOR")};
    QTest::newRow("letters in the user password")
        << gbk(QStringLiteral("[用户界面配置]\r\n用户密码=abc\r\n"))
        << QStringList{QStringLiteral("line 4"), QStringLiteral("DPSWD (用户密码)"), QStringLiteral("decimal")};
    QTest::newRow("dash in the user phone") << gbk(QStringLiteral("[用户界面配置]\r\n\r\n用户电话=138-0013-8000\r\n"))
                                            << QStringList{QStringLiteral("line 5"), QStringLiteral("DUSER")};
    QTest::newRow("masked GPRS password")
        << gbk(QStringLiteral("[数据中心配置]\r\nGPRS接入密码=***\r\n"))
        << QStringList{QStringLiteral("GPSWD (GPRS接入密码)"), QStringLiteral("***"), QStringLiteral("--show-secrets")};
    QTest::newRow("masked user password") << gbk(QStringLiteral("[用户界面配置]\r\n用户密码=***\r\n"))
                                          << QStringList{QStringLiteral("DPSWD"), QStringLiteral("mask")};
    // kHead plus 1 MiB of 'a' goes past the size limit, and the message must say the input is not
    // a settings file.
    QTest::newRow("over 1 MiB") << QByteArray(kHead + QByteArray(1024 * 1024, 'a'))
                                << QStringList{QStringLiteral("not a settings file")};
}

// Each expected part is checked on its own, and the full error is printed when one is missing.
void TestSettingsFileCheck::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, named);
    const SettingsFileCheck::Report report = SettingsFileCheck::Check(file, kMask);
    QVERIFY(!report.error.isEmpty());
    for (const QString& part : named)
        QVERIFY2(report.error.contains(part), qPrintable(report.error));
}

// Here the warnings are compared as an exact list, so any warning a row does not name fails it.
void TestSettingsFileCheck::accepted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("plain") << kHead + ToGbk(QStringLiteral("[用户界面配置]\r\n用户密码=123456\r\n")) << QStringList();
    // No kHead, because this text carries its own device section with only LF line ends.
    QTest::newRow("LF line ends") << ToGbk(
        QStringLiteral("[设备信息]\nVENDOR=TOLVANE\n[数据中心配置]\nGPRS接入点名称=CMNET\n"))
                                  << QStringList();
    QTest::newRow("tab around a value") << kHead
            + ToGbk(QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=\tCMNET\t\r\n"))
                                        << QStringList();
    QTest::newRow("a key twice")
        << kHead
            + ToGbk(
                QStringLiteral("[数据中心配置]\r\nGPRS接入点名称=CMNET\r\n[数据中心配置]\r\ngprs接入点名称=UNINET\r\n"))
        << QStringList{
               QStringLiteral("line 6: GNOD (GPRS接入点名称) in [数据中心配置] again; the first one (line 4) is used")};
    // A repeated key the tool does not know, in a section it does not know, brings no warning.
    QTest::newRow("a key not of this tool twice") << kHead + QByteArray("[x]\r\nk=1\r\nk=2\r\n") << QStringList();
}

void TestSettingsFileCheck::accepted()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, warnings);
    const SettingsFileCheck::Report report = SettingsFileCheck::Check(file, kMask);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.warnings, warnings);
}

void TestSettingsFileCheck::readOnceWithALimit()
{
    // A file that never ends is read up to one byte over the limit and then refused as too large.
    QByteArray bytes;
    // /dev/zero never ends, yet ReadFile still succeeds, because it stops once it has read more
    // than the limit.
    QVERIFY(SettingsFileCheck::ReadFile(QStringLiteral("/dev/zero"), bytes));
    QCOMPARE(bytes.size(), SettingsImport::kMaxFileBytes + 1);
    QVERIFY(SettingsFileCheck::Check(bytes, kMask).error.contains(QStringLiteral("over")));

    // A path that cannot be opened gives a failed Result whose error starts with "cannot read",
    // then the path and a colon.
    const Result<> missing = SettingsFileCheck::ReadFile(QStringLiteral("/nonexistent/gprs.ini"), bytes);
    QVERIFY(!missing);
    QVERIFY2(missing.error().startsWith(QStringLiteral("cannot read /nonexistent/gprs.ini: ")),
             qPrintable(missing.error()));
    // A "-" path is shown to the user as standard input, not as a file name.
    QCOMPARE(SettingsFileCheck::ShownName(QStringLiteral("-")), QStringLiteral("standard input"));
}

QTEST_GUILESS_MAIN(TestSettingsFileCheck)
#include "tst_settings_filecheck.moc"
