// The security code file: the first line is the code; a file that cannot be one is refused
// with what is wrong, and one every user can read is warned about.
#include "CodeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets Failure be a QTest data column.
Q_DECLARE_METATYPE(CodeFile::Failure)

class TestCodeFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void files_data();
    void files();
    void deviceWithoutLineEnd();
    void readableByEveryUser();
};

void TestCodeFile::files_data()
{
    QTest::addColumn<QByteArray>("contents");  // "-": no file at all
    QTest::addColumn<bool>("ok");
    QTest::addColumn<CodeFile::Failure>("failure");
    QTest::addColumn<QString>("code");
    using F = CodeFile::Failure;
    // Rows with ok true never have their failure column read; files() checks it only on failure.
    QTest::newRow("code and LF") << QByteArray("SECRET\n") << true << F::Unreadable << "SECRET";
    QTest::newRow("code and CR LF, more lines") << QByteArray("SECRET\r\nother\n") << true << F::Unreadable << "SECRET";
    QTest::newRow("code without a line end") << QByteArray("SECRET") << true << F::Unreadable << "SECRET";
    QTest::newRow("missing") << QByteArray("-") << false << F::Unreadable << "";
    QTest::newRow("empty file") << QByteArray() << false << F::Empty << "";
    QTest::newRow("empty first line") << QByteArray("\nSECRET\n") << false << F::Empty << "";
    QTest::newRow("control character") << QByteArray("SEC\x01RET\n") << false << F::ControlCharacter << "";
    QTest::newRow("tab") << QByteArray("SEC\tRET\n") << false << F::ControlCharacter << "";
    // kLongestLine + 10 bytes with no '\n': the read gives up once the longest line is passed.
    QTest::newRow("too large, no line end")
        << QByteArray(CodeFile::kLongestLine + 10, 'a') << false << F::NoLineEnd << "";
    // The boundary that still passes: kLongestLine - 1 characters plus '\n' is exactly
    // kLongestLine bytes; if kLongestLine were 10, nine 'a' and '\n' would be read as a
    // nine-character code.
    QTest::newRow("longest line and its end") << QByteArray(CodeFile::kLongestLine - 1, 'a')
            + '\n' << true << F::Unreadable << QString(CodeFile::kLongestLine - 1, QLatin1Char('a'));
}

void TestCodeFile::files()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, ok);
    QFETCH(CodeFile::Failure, failure);
    QFETCH(QString, code);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code"));
    // For the "-" row nothing is written, so Read sees a missing path.
    if (contents != "-") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        // Owner-only permissions keep the warning empty in the success branch; readableByEveryUser
        // adds ReadOther to get one.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    CodeFile::Code read;
    const Result<CodeFile::Failure> r = CodeFile::Read(path, read);
    QCOMPARE(r.ok(), ok);
    if (ok) {
        QCOMPARE(read.code, code);
        QCOMPARE(read.warning, QString());  // owner-only
    } else {
        QCOMPARE(r.kind(), failure);
        // Every failure message must name the path, so the user sees which file was refused.
        QVERIFY2(r.error().contains(path), qPrintable(r.error()));
    }
}

void TestCodeFile::deviceWithoutLineEnd()
{
    // /dev/zero never ends: the read stops after the longest line.
    CodeFile::Code read;
    const Result<CodeFile::Failure> r = CodeFile::Read(QStringLiteral("/dev/zero"), read);
    QVERIFY(!r);
    QCOMPARE(r.kind(), CodeFile::Failure::NoLineEnd);
}

void TestCodeFile::readableByEveryUser()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("SECRET\n");
    f.close();
    // ReadOther is what makes the file readable by every user; the read still succeeds, and only
    // the warning, which must suggest chmod 600, differs.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    CodeFile::Code read;
    QVERIFY(CodeFile::Read(path, read));
    QCOMPARE(read.code, QStringLiteral("SECRET"));
    QVERIFY2(read.warning.contains(QStringLiteral("chmod 600")), qPrintable(read.warning));
}

// No widgets are used, so no QApplication is needed.
QTEST_GUILESS_MAIN(TestCodeFile)
#include "tst_codefile.moc"
