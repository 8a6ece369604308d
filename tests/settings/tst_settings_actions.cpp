// The backup and import buttons: file dialog set-up, error boxes, outcomes, and the main
// window's use of them.
#include "AppInfo.h"
#include "BoxRecorder.h"
#include "CConfigMainDlg.h"
#include "FillSteps.h"
#include "ParamFill.h"
#include "MsgBox.h"
#include "SamplePages.h"
#include "SettingsActions.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using SettingsActions::DialogKind;
using SettingsActions::ImportOutcome;
// Tests SettingsActions' backup and import with a path provider installed, so no file dialog opens
// and each request is recorded, and with a BoxRecorder that records message boxes and answers
// them. The same actions are then driven through the import and backup buttons of a logged-in
// CConfigMainDlg. init gives each test a fresh temporary folder, empty records and the recorder
// installed; cleanup destroys the window first, then clears the provider and the box handler and
// restores the working directory that dialogSetUp changes. Each test checks which dialog kind was
// asked for, how many boxes appeared, the file on disk, and the window's status text and
// pending-import flag.
Q_DECLARE_METATYPE(SettingsActions::DialogKind)
Q_DECLARE_METATYPE(SettingsActions::ImportOutcome)

namespace {

// GBK bytes of the text, for comparison with what an export writes.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// True only when the file opens and every byte is written; the file closes when the QFile is
// destroyed.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestSettingsActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void dialogSetUp_data();
    void dialogSetUp();
    void backupWritesTheFile();
    void backupCancelledWritesNothing();
    void backupToUnwritablePathShowsErrorBox();
    void importOutcomes_data();
    void importOutcomes();

    void windowImportSetsPendingAndStatus();
    void windowInvalidFileShowsNotice();
    void windowBackupShowsSuccess();
    void windowBackupFailureShowsNoSuccess();
    void windowBackupKeepsALinkAndItsTarget();

private:
    void UsePath(const QString& path);
    CConfigMainDlg* LoggedInWindow();

    BoxRecorder m_recorder;  // answers every box with Yes or OK
    // A reference into the recorder's list; it works because m_recorder is declared, and so built,
    // before it, and clearing it clears the recorder's record.
    QList<MsgBox::Request>& m_boxes = m_recorder.shown;
    QList<DialogKind> m_asked;
    std::unique_ptr<QTemporaryDir> m_tempDir;  // a fresh folder for each test
    QDir m_dir;
    // Saved in init and restored in cleanup, because dialogSetUp changes the process-wide current
    // directory.
    QString m_startDir;
    // Held by pointer so cleanup can destroy the window before the provider and box handler are
    // cleared.
    std::unique_ptr<CConfigMainDlg> m_window;
};

void TestSettingsActions::init()
{
    // Replacing the pointer destroys the previous test's QTemporaryDir, which removes its folder.
    m_tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tempDir->isValid());
    m_dir = QDir(m_tempDir->path());
    m_boxes.clear();
    m_asked.clear();
    m_recorder.Install();
    m_startDir = QDir::currentPath();
}

void TestSettingsActions::cleanup()
{
    // The window goes first, while the provider and handler it was used with are still installed.
    m_window.reset();
    SettingsActions::SetPathProvider(nullptr);
    MsgBox::SetHandler(nullptr);
    // Restoring the directory keeps dialogSetUp's change from reaching later tests.
    QDir::setCurrent(m_startDir);
}

void TestSettingsActions::UsePath(const QString& path)
{
    // The provider records every kind it is asked for and returns the same path each time; an
    // empty path is how these tests make a dialog count as cancelled.
    SettingsActions::SetPathProvider([this, path](QWidget*, DialogKind kind) {
        m_asked << kind;
        return path;
    });
}

CConfigMainDlg* TestSettingsActions::LoggedInWindow()
{
    m_window = std::make_unique<CConfigMainDlg>();
    // Boxes shown while logging in are dropped, so the count covers only the click under test.
    m_window->EnterLoggedIn();
    m_boxes.clear();
    return m_window.get();
}

void TestSettingsActions::dialogSetUp_data()
{
    QTest::addColumn<DialogKind>("kind");
    QTest::addColumn<QString>("title");
    // Plain ints, so the QFileDialog enums can be stored in the data table and compared.
    QTest::addColumn<int>("acceptMode");
    QTest::addColumn<int>("fileMode");
    QTest::newRow("backup") << DialogKind::Backup << QStringLiteral("请选择备份文件存放路径:")
                            << int(QFileDialog::AcceptSave) << int(QFileDialog::AnyFile);
    QTest::newRow("import") << DialogKind::Import << QStringLiteral("请选择需要导入的配置文件：")
                            << int(QFileDialog::AcceptOpen) << int(QFileDialog::ExistingFile);
}

void TestSettingsActions::dialogSetUp()
{
    QFETCH(DialogKind, kind);
    QFETCH(QString, title);
    QFETCH(int, acceptMode);
    QFETCH(int, fileMode);

    // The dialog is expected to start in the current directory, so it is first set to the
    // temporary folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFileDialog dialog;
    // A Qt-drawn dialog, so its title, modes, filters and selection can be read back without a
    // native window.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SettingsActions::SetUpDialog(dialog, kind);

    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(int(dialog.acceptMode()), acceptMode);
    QCOMPARE(int(dialog.fileMode()), fileMode);
    QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("ini files (*.ini)")});
    QCOMPARE(dialog.defaultSuffix(), QStringLiteral("ini"));
    QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
    // Overwrite confirmation must stay on for both kinds.
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
    const QStringList selected = dialog.selectedFiles();
    QCOMPARE(selected.size(), 1);
    // One preset selection, named gprs.ini, for both kinds.
    QCOMPARE(QFileInfo(selected.first()).fileName(), QStringLiteral("gprs.ini"));
}

void TestSettingsActions::backupWritesTheFile()
{
    const QString path = m_dir.absoluteFilePath(QStringLiteral("gprs.ini"));
    UsePath(path);
    // The collector returns the sample value; Backup calls it only after a path has been chosen.
    QVERIFY(SettingsActions::Backup(nullptr, [] { return SampleValues(); }));
    QCOMPARE(m_asked, QList<DialogKind>{DialogKind::Backup});
    QCOMPARE(m_boxes.size(), 0);

    const QByteArray bytes = ReadAll(path);
    const QList<QByteArray> lines = bytes.split('\n');
    // 53 lines ending in CR LF split on '\n' give 54 pieces, each but the last keeping its '\r'.
    QCOMPARE(lines.size(), 54);  // 53 lines and the empty rest after the last line end
    // Index 51 is the 52nd line, the web address; index 52 is the stamp.
    QCOMPARE(lines[51], AppInfo::kInfo.webAddress.toLatin1() + '\r');
    // chopped(1) drops the '\r'; the pattern wants a stamp shaped like 2013.03.07.22:01:48.
    const QString stamp = QString::fromLatin1(lines[52]).chopped(1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}\\.\\d{2}:\\d{2}:\\d{2}$")).match(stamp).hasMatch(),
        qPrintable(stamp));
    // Everything but the time stamp is what the pages show.
    QVERIFY(bytes.startsWith(ToGbk(SampleFileText(AppInfo::kInfo.webAddress, QString())).chopped(2)));
}

void TestSettingsActions::backupCancelledWritesNothing()
{
    UsePath(QString());
    int collects = 0;
    // The counter shows the collector is not called when the dialog returns no path.
    QVERIFY(!SettingsActions::Backup(nullptr, [&collects] {
        ++collects;
        return ParamValues();
    }));
    QCOMPARE(m_asked, QList<DialogKind>{DialogKind::Backup});
    QCOMPARE(collects, 0);  // nothing of the pages is read
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList());
}

void TestSettingsActions::backupToUnwritablePathShowsErrorBox()
{
    // The parent folder does not exist, so the write cannot succeed and one Stop box is expected.
    const QString path = m_dir.absoluteFilePath(QStringLiteral("no-such-folder/gprs.ini"));
    UsePath(path);
    QVERIFY(!SettingsActions::Backup(nullptr, [] { return ParamValues(); }));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("错误信息"));
    QCOMPARE(m_boxes[0].icon, MsgBox::Icon::Stop);
    // The box quotes the path with native separators.
    QVERIFY2(m_boxes[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(m_boxes[0].text));
}

void TestSettingsActions::importOutcomes_data()
{
    QTest::addColumn<QString>("name");  // file in the temporary folder, "" for a cancelled dialog
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<int>("errorBoxes");
    QTest::addColumn<bool>("filled");

    // Only the device section with VENDOR=TOLVANE and a single user key, and that is enough to
    // give Imported with DUSER set to 139.
    const QByteArray good = ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n[用户界面配置]\r\n用户电话=139\r\n"));
    QTest::newRow("cancelled") << QString() << QByteArray() << ImportOutcome::Cancelled << 0 << false;
    QTest::newRow("valid") << QStringLiteral("gprs.ini") << good << ImportOutcome::Imported << 0 << true;
    // A file that opens but is not read as settings gives Invalid with no box from Import; the
    // notice in windowInvalidFileShowsNotice comes from the window's own handling.
    QTest::newRow("invalid") << QStringLiteral("gprs.ini") << QByteArray("[x]\r\n") << ImportOutcome::Invalid << 0
                             << false;
    QTest::newRow("binary") << QStringLiteral("gprs.ini") << QByteArray("\0\1\2\3", 4) << ImportOutcome::Invalid << 0
                            << false;
    // No contents are given, so absent.ini is never written; opening it fails with OpenFailed and
    // one error box.
    QTest::newRow("cannot be opened") << QStringLiteral("absent.ini") << QByteArray() << ImportOutcome::OpenFailed << 1
                                      << false;
}

void TestSettingsActions::importOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(ImportOutcome, outcome);
    QFETCH(int, errorBoxes);
    QFETCH(bool, filled);

    // An empty name keeps the path empty, so the provider answers as a cancelled dialog.
    const QString path = name.isEmpty() ? QString() : m_dir.absoluteFilePath(name);
    // Empty contents mean no file is written, which the cancelled and cannot-be-opened rows rely
    // on.
    if (!contents.isEmpty())
        QVERIFY(WriteFile(path, contents));
    UsePath(path);
    ParamValues pages;
    ParamFill fill(pages);

    QCOMPARE(SettingsActions::Import(nullptr, fill), outcome);
    QCOMPARE(m_asked, QList<DialogKind>{DialogKind::Import});
    QCOMPARE(m_boxes.size(), errorBoxes);
    if (errorBoxes) {
        QCOMPARE(m_boxes[0].caption, QStringLiteral("错误信息"));
        QCOMPARE(m_boxes[0].icon, MsgBox::Icon::Stop);
        QVERIFY2(m_boxes[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(m_boxes[0].text));
    }
    // A filled row must leave fill steps and DUSER at 139; every other row leaves no steps and
    // DUSER empty.
    QCOMPARE(!fill.Steps().isEmpty(), filled);
    QCOMPARE(pages.Text(ParamKey::DUSER), filled ? QStringLiteral("139") : QString());
}

void TestSettingsActions::windowImportSetsPendingAndStatus()
{
    const QString path = m_dir.absoluteFilePath(QStringLiteral("gprs.ini"));
    // The full sample file with a fixed stamp, written as GBK like a real backup.
    QVERIFY(WriteFile(path, ToGbk(SampleFileText(AppInfo::kInfo.webAddress, QStringLiteral("2013.03.07.10:01:48")))));
    UsePath(path);
    CConfigMainDlg* window = LoggedInWindow();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("importButton"));
    QVERIFY(button);
    QVERIFY(button->isEnabled());

    button->click();
    QCOMPARE(m_asked, QList<DialogKind>{DialogKind::Import});
    QCOMPARE(m_boxes.size(), 0);
    QVERIFY(window->ImportPending());
    QCOMPARE(window->StatusText(), QStringLiteral("导入配置信息成功！"));
    // The six center texts are the value's.
    QCOMPARE(window->Values().Text(ParamKey::PCENTERADDR), QStringLiteral("dc.example.net"));
    QCOMPARE(window->Values().Text(ParamKey::PCENTERPORT), QStringLiteral("8800"));
    QCOMPARE(window->Values().Text(ParamKey::PCENTERPROTOCOL), QStringLiteral("TCP"));
    QCOMPARE(window->Values().Text(ParamKey::SCENTERADDR), QStringLiteral("10.0.0.2"));
    QCOMPARE(window->Values().Text(ParamKey::SCENTERPORT), QStringLiteral("9000"));
    QCOMPARE(window->Values().Text(ParamKey::SCENTERPROTOCOL), QStringLiteral("UDP"));
}

void TestSettingsActions::windowInvalidFileShowsNotice()
{
    const QString path = m_dir.absoluteFilePath(QStringLiteral("gprs.ini"));
    QVERIFY(WriteFile(path,
                      ToGbk(QStringLiteral("[设备信息]\r\nVENDOR=tolvane\r\n[数据中心配置]\r\n主数据中心地址=x\r\n"))));
    UsePath(path);
    CConfigMainDlg* window = LoggedInWindow();
    // Set before the click, so the check below shows an invalid file leaves the pages as they
    // were.
    window->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("kept"));
    // Saved to show the status text is not touched when the import is refused.
    const QString status = window->StatusText();

    // The lowercase VENDOR line in this file makes the import refuse it with a notice box.
    window->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("提示信息"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("配置文件无效或数据错误，请检查后重试！"));
    QVERIFY(!window->ImportPending());
    QCOMPARE(window->StatusText(), status);
    QCOMPARE(window->Values().Text(ParamKey::PCENTERADDR), QStringLiteral("kept"));
}

void TestSettingsActions::windowBackupShowsSuccess()
{
    const QString path = m_dir.absoluteFilePath(QStringLiteral("gprs.ini"));
    UsePath(path);
    CConfigMainDlg* window = LoggedInWindow();
    // Two center fields are set so their lines can be looked for in the written file.
    window->Values().SetText(ParamKey::PCENTERADDR, QStringLiteral("dc.example.net"));
    window->Values().SetText(ParamKey::SCENTERPORT, QStringLiteral("9000"));

    window->findChild<QPushButton*>(QStringLiteral("backupButton"))->click();
    QCOMPARE(m_asked, QList<DialogKind>{DialogKind::Backup});
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(window->StatusText(), QStringLiteral("备份当前配置参数成功！"));
    const QByteArray bytes = ReadAll(path);
    // The window's backup writes the same 53 CR LF lines as a direct export.
    QCOMPARE(bytes.count("\r\n"), 53);
    QVERIFY(bytes.contains(ToGbk(QStringLiteral("\r\n主数据中心地址=dc.example.net\r\n"))));
    QVERIFY(bytes.contains(ToGbk(QStringLiteral("\r\n副数据中心端口号码=9000\r\n"))));
}

void TestSettingsActions::windowBackupFailureShowsNoSuccess()
{
    // The missing parent folder makes the backup fail.
    const QString path = m_dir.absoluteFilePath(QStringLiteral("missing/gprs.ini"));
    UsePath(path);
    CConfigMainDlg* window = LoggedInWindow();
    const QString status = window->StatusText();

    window->findChild<QPushButton*>(QStringLiteral("backupButton"))->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("错误信息"));
    // A failed backup shows an error box and leaves the status text as it was, not the success
    // message.
    QCOMPARE(window->StatusText(), status);
}

void TestSettingsActions::windowBackupKeepsALinkAndItsTarget()
{
    // The name chosen in the dialog is a symbolic link to another file: the backup would land
    // in that file, so nothing is written and the error box says why.
    const QString other = m_dir.absoluteFilePath(QStringLiteral("other.txt"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a backup");
    file.close();
    const QString path = m_dir.absoluteFilePath(QStringLiteral("gprs.ini"));
    // gprs.ini becomes a link to the file written just above.
    QVERIFY(QFile::link(other, path));
    UsePath(path);
    CConfigMainDlg* window = LoggedInWindow();
    const QString status = window->StatusText();

    window->findChild<QPushButton*>(QStringLiteral("backupButton"))->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("错误信息"));
    // The box text must give the reason, that the name is not a regular file.
    QVERIFY2(m_boxes[0].text.contains(QStringLiteral("不是普通文件")), qPrintable(m_boxes[0].text));
    QCOMPARE(window->StatusText(), status);
    // The link itself is still in place, and the file it points at keeps its bytes.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(ReadAll(other), QByteArray("not a backup"));
}

QTEST_MAIN(TestSettingsActions)
#include "tst_settings_actions.moc"
