// Export of the settings file: exact bytes, line layout, file mode and write failures.
#include "DeviceParams.h"
#include "ExportSettings.h"
#include "SamplePages.h"
#include "SettingsText.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Calls ExportSettings with a path, a ParamValues, a time stamp and a web address, and checks both
// the Result and the bytes on disk. Cases cover the exact GBK bytes of the sample value, one line
// per table key in table order, the layout written for an empty value, the 24-hour stamp,
// owner-only mode with no temporary file left, and replacing an earlier backup. Refusals cover
// unwritable paths, values with no GBK form or that an import could not read back, and targets
// that are not regular files; each refusal must leave any earlier file at the path as it was. kWeb
// and kStamp are fixed, so the last two lines are known in advance.
const QString kWeb = QStringLiteral("www.example.com");
// 22:01:48 must be written as 22, not 10, in the stamp 2013.03.07.22:01:48.
const QDateTime kStamp(QDate(2013, 3, 7), QTime(22, 1, 48));

QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// Empty when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestExportSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheKnownPagesByteForByte();
    void eachLineCarriesItsOwnValue();
    void emptyPagesStillWriteEveryLine();
    void timeStampIsTwentyFourHour_data();
    void timeStampIsTwentyFourHour();
    void fileIsOwnerOnly_data();
    void fileIsOwnerOnly();
    void secondBackupReplacesTheFirst();
    void unwritablePathFails_data();
    void unwritablePathFails();
    void valueWithoutGbkFormWritesNothing();
    void valueTheImportCannotRestoreWritesNothing_data();
    void valueTheImportCannotRestoreWritesNothing();
    void targetThatIsNotARegularFileIsKept_data();
    void targetThatIsNotARegularFileIsKept();
};

void TestExportSettings::writesTheKnownPagesByteForByte()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    const ParamValues pages = SampleValues();

    const Result<> result = ExportSettings(path, pages, kStamp, kWeb);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    // A successful Result carries an empty error text.
    QVERIFY(result.error().isEmpty());

    const QByteArray bytes = ReadAll(path);
    QCOMPARE(bytes, ToGbk(SampleFileText(kWeb, QStringLiteral("2013.03.07.22:01:48"))));
    // The first line in GBK, "[设备信息]" and CR LF, with no byte-order mark before it.
    QCOMPARE(bytes.left(12), QByteArray::fromHex("5bc9e8b1b8d0c5cfa25d0d0a"));
    // No NUL byte anywhere in the file.
    QVERIFY(!bytes.contains('\0'));
}

void TestExportSettings::eachLineCarriesItsOwnValue()
{
    // Every text field holds its own key's name: each line carries the value of the key it
    // names, in table order, and the value is not changed by the export.
    QTemporaryDir dir;
    ParamValues pages = SampleValues();
    // Text, Center and Payload keys each get their own key's name as value, so HEARTDATA holds
    // "HEARTDATA"; any line with a wrong key's name would show a mix-up.
    for (const ParamInfo& info : DeviceParams::Table())
        if (info.kind == ParamKind::Text || info.kind == ParamKind::Center || info.kind == ParamKind::Payload)
            pages.SetText(info.key, QLatin1String(info.name));
    // A copy taken before the export shows the export leaves the value unchanged.
    const ParamValues before = pages;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    QVERIFY(ExportSettings(path, pages, kStamp, kWeb).ok());
    QCOMPARE(pages, before);

    QStringDecoder decoder("GBK");
    QStringList keyLines;
    for (const QString& line : QString(decoder.decode(ReadAll(path))).split(QStringLiteral("\r\n")))
        for (const ParamInfo& info : DeviceParams::Table())
            if (line.startsWith(info.label + QLatin1Char('=')))
                keyLines << line;
    QStringList expected;
    for (const ParamInfo& info : DeviceParams::Table())
        expected << info.label + QLatin1Char('=') + SettingsText::Of(pages, info.key);
    QCOMPARE(keyLines, expected);
    // HEARTDATA keeps the hex flag from SampleValues, so its own name is written after "H,".
    QVERIFY(keyLines.contains(QStringLiteral("自定义心跳包内容=H,HEARTDATA")));
    // The work mode is not a text field, so it keeps the sample's setting.
    QVERIFY(keyLines.contains(QStringLiteral("工作方式=触发上线-数据触发-来电唤醒")));
}

void TestExportSettings::emptyPagesStillWriteEveryLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.ini"));
    // A default-built value: the export must still write every line with empty texts and off
    // switches.
    const ParamValues pages;
    QVERIFY(ExportSettings(path, pages, kStamp, kWeb).ok());

    const QByteArray bytes = ReadAll(path);
    QVERIFY(bytes.endsWith("\r\n"));
    // Exactly one CR LF at the end, with no blank line after the stamp.
    QVERIFY(!bytes.endsWith("\r\n\r\n"));
    QCOMPARE(bytes.count('\n'), 53);
    // Equal counts of LF and CR LF mean every LF follows a CR.
    QCOMPARE(bytes.count("\r\n"), 53);  // no bare LF

    QStringDecoder decoder("GBK");
    const QString text = decoder.decode(bytes);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting on CR LF leaves one empty piece after the last line end.
    QCOMPARE(lines.takeLast(), QString());  // after the last CR LF
    QCOMPARE(lines.size(), 53);

    QCOMPARE(lines[0], QStringLiteral("[设备信息]"));
    QCOMPARE(lines[2], QStringLiteral("VENDOR=TOLVANE"));
    QCOMPARE(lines[3], QStringLiteral("DEVICE=REZERAZ"));
    QCOMPARE(lines[4], QStringLiteral("VERSION=1.4"));
    QCOMPARE(lines[6], QStringLiteral("[用户界面配置]"));
    QCOMPARE(lines[18], QStringLiteral("[数据中心配置]"));
    QCOMPARE(lines[32], QStringLiteral("[工作参数配置]"));
    QCOMPARE(lines[45], QStringLiteral("[扩展功能配置]"));
    // Indexes are 0-based, and the failure message prints the 1-based line number of the blank
    // line.
    for (int blank : {1, 5, 7, 17, 19, 31, 33, 44, 46, 50})
        QVERIFY2(lines[blank].isEmpty(), qPrintable(QString::number(blank + 1)));
    QCOMPARE(lines[51], kWeb);
    QCOMPARE(lines[52], QStringLiteral("2013.03.07.22:01:48"));

    // Every key exactly once, in table order, each with its empty-page value.
    QStringList keyLines;
    // The VENDOR, DEVICE and VERSION header lines are skipped, so only table keys remain and must
    // number kParamCount.
    for (const QString& line : lines)
        if (line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1String("VENDOR"))
            && !line.startsWith(QLatin1String("DEVICE=")) && !line.startsWith(QLatin1String("VERSION")))
            keyLines << line;
    QCOMPARE(keyLines.size(), kParamCount);
    for (int i = 0; i < kParamCount; ++i) {
        const ParamInfo& info = DeviceParams::Table()[size_t(i)];
        QString expected = info.label + QLatin1Char('=');
        // An empty value writes DATABIT as "none" and every switch as 关; every other key writes
        // nothing after its '='.
        if (info.key == ParamKey::DATABIT)
            expected += QStringLiteral("none");
        else if (info.kind == ParamKind::Switch)
            expected += QStringLiteral("关");
        QCOMPARE(keyLines[i], expected);
    }
}

void TestExportSettings::timeStampIsTwentyFourHour_data()
{
    QTest::addColumn<QDateTime>("stamp");
    QTest::addColumn<QString>("line");
    QTest::newRow("morning") << QDateTime(QDate(2013, 3, 7), QTime(10, 1, 48)) << QStringLiteral("2013.03.07.10:01:48");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 11, 30), QTime(15, 4, 5))
                               << QStringLiteral("2024.11.30.15:04:05");
    // Midnight must be written as 00, not 12.
    QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)) << QStringLiteral("2025.01.01.00:00:00");
}

void TestExportSettings::timeStampIsTwentyFourHour()
{
    QFETCH(QDateTime, stamp);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    const ParamValues pages;
    QVERIFY(ExportSettings(path, pages, stamp, kWeb).ok());
    // The stamp is the last line, straight after the web-address line, each ending in CR LF.
    QVERIFY(ReadAll(path).endsWith("\r\n" + kWeb.toLatin1() + "\r\n" + line.toLatin1() + "\r\n"));
}

void TestExportSettings::fileIsOwnerOnly_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("new file") << false;
    // The old file is made group- and other-readable first, so the test shows a replaced file does
    // not keep those bits.
    QTest::newRow("replaced world-readable file") << true;
}

void TestExportSettings::fileIsOwnerOnly()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    if (replace) {
        QVERIFY(WriteFile(path, "old"));
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    const ParamValues pages = SampleValues();
    QVERIFY(ExportSettings(path, pages, kStamp, kWeb).ok());

    QFile::Permissions mode = QFile::permissions(path);
    // No group or other bit of any kind may remain.
    QCOMPARE(mode
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFile::Permissions());
    QVERIFY(mode.testFlag(QFileDevice::ReadOwner));
    QVERIFY(mode.testFlag(QFileDevice::WriteOwner));
    // No temporary file is left next to it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("gprs.ini")});
}

void TestExportSettings::secondBackupReplacesTheFirst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(ExportSettings(path, SampleValues(), kStamp, kWeb).ok());
    const QByteArray first = ReadAll(path);

    const ParamValues empty;
    // Same path, empty value: a shorter file without the old phone number shows it was replaced,
    // not appended to.
    QVERIFY(ExportSettings(path, empty, kStamp, kWeb).ok());
    const QByteArray second = ReadAll(path);
    QVERIFY(second.size() < first.size());
    QCOMPARE(second.count("\r\n"), 53);
    QVERIFY(!second.contains("13800138000"));
}

void TestExportSettings::unwritablePathFails_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("readOnlyDir");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing/gprs.ini") << false;
    QTest::newRow("path is a folder") << QStringLiteral("folder") << false;
    QTest::newRow("folder without write permission") << QStringLiteral("locked/gprs.ini") << true;
}

void TestExportSettings::unwritablePathFails()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, readOnlyDir);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relativePath);
    QByteArray old;
    if (readOnlyDir) {
        // The superuser is not stopped by folder permissions, so the export would succeed here.
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        old = "old contents";
        QVERIFY(WriteFile(path, old));
        // Read and search only: the old file inside can still be read, but no entry in the folder
        // can be created, removed or renamed.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    const Result<> result = ExportSettings(path, SampleValues(), kStamp, kWeb);
    // Write permission comes back before any check, since a failed check returns early and
    // QTemporaryDir must still be able to remove the folder.
    if (readOnlyDir)
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(!result.ok());
    // The error has two lines: the first names the path with native separators, the second gives a
    // reason.
    const QStringList errorLines = result.error().split(QLatin1Char('\n'));
    QCOMPARE(errorLines.size(), 2);
    QVERIFY2(errorLines[0].contains(QDir::toNativeSeparators(path)), qPrintable(result.error()));
    QVERIFY2(!errorLines[1].trimmed().isEmpty(), qPrintable(result.error()));  // the reason
    // In the locked folder the old file keeps its bytes; in the other rows nothing is a regular
    // file at the path, and "folder" stays a folder.
    if (readOnlyDir)
        QCOMPARE(ReadAll(path), old);
    else
        QVERIFY(!QFileInfo(path).isFile());
}

void TestExportSettings::valueWithoutGbkFormWritesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, "previous backup"));
    ParamValues pages = SampleValues();
    // U+1F600 has no GBK form, so the export must fail and name the field by its label, GPRS接入用户名.
    pages.SetText(ParamKey::GUSER, QStringLiteral("user\U0001F600"));  // an emoji: no GBK form

    const Result<> result = ExportSettings(path, pages, kStamp, kWeb);
    QVERIFY(!result.ok());
    QVERIFY2(result.error().contains(QStringLiteral("GPRS接入用户名")), qPrintable(result.error()));
    QCOMPARE(ReadAll(path), QByteArray("previous backup"));
    // The earlier backup is untouched and no temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("gprs.ini")});
}

void TestExportSettings::valueTheImportCannotRestoreWritesNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    using namespace Qt::StringLiterals;
    QTest::newRow("control byte 0x01") << "GUSER" << u"user\x01"_s;
    QTest::newRow("DEL") << "GNOD" << u"cm\x7fnet"_s;
    // A bare LF would split the value into new file lines, here a section header and a
    // phone-number line.
    QTest::newRow("lone LF injecting a section") << "DEVICE" << u"id\n[用户界面配置]\n用户电话=13900000000"_s;
    QTest::newRow("lone CR") << "REGDATA" << u"reg\rdata"_s;
    QTest::newRow("CR LF") << "HEARTDATA" << u"beat\r\n"_s;
    QTest::newRow("leading blank") << "GPSWD" << u" secret"_s;
    QTest::newRow("trailing blank") << "PCENTERADDR" << u"dc.example.net "_s;
    QTest::newRow("missing-key marker") << "SCENTERADDR" << u"NOFIND"_s;
}

void TestExportSettings::valueTheImportCannotRestoreWritesNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path, "previous backup"));
    ParamValues pages = SampleValues();
    // FindByName maps the key's name to a ParamKey and is dereferenced unchecked, so every data
    // row must name a key in the table.
    const ParamKey k = *DeviceParams::FindByName(key);
    pages.SetText(k, value);

    const Result<> result = ExportSettings(path, pages, kStamp, kWeb);
    QVERIFY(!result.ok());
    // The error quotes the field's label between “ and ”.
    QVERIFY2(result.error().contains(QStringLiteral("“%1”").arg(DeviceParams::Info(k).label)),
             qPrintable(result.error()));
    QCOMPARE(ReadAll(path), QByteArray("previous backup"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("gprs.ini")});
}

// Four kinds of name that are not a regular file: a FIFO, a character device node, a link to an
// existing file and a link to nothing.
enum class Target { Fifo, DeviceNode, LinkToFile, DanglingLink };
Q_DECLARE_METATYPE(Target)

void TestExportSettings::targetThatIsNotARegularFileIsKept_data()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("FIFO") << Target::Fifo;
    QTest::newRow("device node") << Target::DeviceNode;
    QTest::newRow("symbolic link to someone's file") << Target::LinkToFile;
    QTest::newRow("symbolic link to nothing") << Target::DanglingLink;
}

void TestExportSettings::targetThatIsNotARegularFileIsKept()
{
    QFETCH(Target, target);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    const QByteArray pathBytes = QFile::encodeName(path);
    switch (target) {
    case Target::Fifo: QCOMPARE(::mkfifo(pathBytes.constData(), 0600), 0); break;
    case Target::DeviceNode:
        // The null device's numbers; making a node needs privilege.
        if (::mknod(pathBytes.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("no privilege to make a device node");
        break;
    case Target::LinkToFile:
        QVERIFY(WriteFile(other, "not yours"));
        QVERIFY(QFile::link(other, path));
        break;
    case Target::DanglingLink: QVERIFY(QFile::link(other, path)); break;
    }
    // Taken before the export, so the kind of entry at the name can be compared afterwards.
    const QFileInfo before(path);

    const Result<> result = ExportSettings(path, SampleValues(), kStamp, kWeb);
    QVERIFY(!result.ok());
    // The error begins with 无法写入文件, a space, the native path and an LF, before the reason.
    QVERIFY2(result.error().startsWith(QStringLiteral("无法写入文件 ") + QDir::toNativeSeparators(path) + u'\n'),
             qPrintable(result.error()));
    QVERIFY2(result.error().contains(QStringLiteral("不是普通文件")), qPrintable(result.error()));

    // The name is what it was, the file it may point at too, and no temporary file is left.
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    // Only the link to an existing file resolves to a regular file.
    QCOMPARE(after.isFile(), target == Target::LinkToFile);
    if (target == Target::LinkToFile)
        QCOMPARE(ReadAll(other), QByteArray("not yours"));
    if (target == Target::DanglingLink)
        QVERIFY(!QFileInfo::exists(other));
    QStringList expected{QStringLiteral("gprs.ini")};
    if (target == Target::LinkToFile)
        expected << QStringLiteral("other.txt");
    // System is in the filter so FIFOs, device nodes and broken links are listed too; sorting by
    // name gives gprs.ini before other.txt.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name), expected);
}

QTEST_GUILESS_MAIN(TestExportSettings)
#include "tst_settings_export.moc"
