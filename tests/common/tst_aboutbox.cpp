// What both window programs say about themselves through the common pieces: caption, welcome
// line, the about box and its context-menu entry, the icon from the packaged files and the
// application's names.
#include "AboutBox.h"
#include "AppInfo.h"
#include "BoxRecorder.h"
#include "HostbenchInfo.h"
#include "ProgramIcon.h"
#include "ProgramStart.h"
#include "ProgramVersion.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>

// Lets ProgramInfo travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(ProgramInfo)

class TestAboutBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void contextMenuEntryShowsTheBox_data();
    void contextMenuEntryShowsTheBox();
    void iconFromPackagedFiles_data();
    void iconFromPackagedFiles();
    void describeNamesTheApplication();
};

namespace {

// Data for tests that only need each program's info: one row per window program, named after it.
void AddPrograms()
{
    QTest::addColumn<ProgramInfo>("info");
    QTest::newRow("wirecfg") << AppInfo::kInfo;
    QTest::newRow("hostbench") << HostbenchInfo::kInfo;
}

// The about text's second line, the same for both programs since both use the one package version.
const QString kPackageLine = QStringLiteral("软件包版本 ") + QLatin1String(ProgramVersion::kText);

}  // namespace

void TestAboutBox::texts_data()
{
    QTest::addColumn<ProgramInfo>("info");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("welcome");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("about");
    // Title, welcome line, caption and about text are compared verbatim, so any change to a
    // program's name or version texts shows up here as a mismatch.
    QTest::newRow("wirecfg") << AppInfo::kInfo << QStringLiteral("Tolvane DTU参数配置工具 V2.43(N)")
                             << QStringLiteral("欢迎使用TolvaneDTU参数配置工具！")
                             << QStringLiteral("关于 DTU参数配置工具")
                             << QStringLiteral("DTU参数配置工具 1.43 版\n") + kPackageLine
            + QStringLiteral("\nTolvane  www.example.com");
    QTest::newRow("hostbench") << HostbenchInfo::kInfo << QStringLiteral("Tolvane 数据中心演示程序 V1.2")
                               << QStringLiteral("欢迎使用Tolvane数据中心演示程序！")
                               << QStringLiteral("关于 数据中心演示程序")
                               << QStringLiteral("数据中心演示程序 1.2 版\n") + kPackageLine
            + QStringLiteral("\nTolvane  www.example.com");
}

void TestAboutBox::texts()
{
    QFETCH(ProgramInfo, info);
    QFETCH(QString, title);
    QFETCH(QString, welcome);
    QFETCH(QString, caption);
    QFETCH(QString, about);
    QCOMPARE(info.WindowTitle(), title);
    QCOMPARE(info.WelcomeLine(), welcome);
    QCOMPARE(AboutBox::Caption(info), caption);
    QCOMPARE(AboutBox::Text(info), about);
}

void TestAboutBox::contextMenuEntryShowsTheBox_data() { AddPrograms(); }

void TestAboutBox::contextMenuEntryShowsTheBox()
{
    QFETCH(ProgramInfo, info);
    // The test expects exactly one request recorded in boxes.shown after the entry is triggered,
    // carrying what the box would show.
    BoxRecorder boxes;
    QDialog window;
    QAction* entry = AboutBox::AddToContextMenu(&window, info);
    // The entry must be findable by the object name "aboutAction" and be one of the window's
    // actions, and the policy must be ActionsContextMenu, which turns those actions into the
    // right-click menu.
    QCOMPARE(window.findChild<QAction*>(QStringLiteral("aboutAction")), entry);
    QVERIFY(window.actions().contains(entry));
    QCOMPARE(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    // "&A" makes A the entry's mnemonic in Qt's menu text.
    QCOMPARE(entry->text(), QStringLiteral("关于 ") + info.name + QStringLiteral("(&A)..."));
    // trigger() acts at once, so the request is checked straight after: parent window, the same
    // caption and text AboutBox gives, the program icon and only an Ok button.
    entry->trigger();
    QCOMPARE(boxes.shown.size(), 1);
    const MsgBox::Request& box = boxes.shown[0];
    QCOMPARE(box.parent, &window);
    QCOMPARE(box.caption, AboutBox::Caption(info));
    QCOMPARE(box.text, AboutBox::Text(info));
    QCOMPARE(box.icon, MsgBox::Icon::Program);
    QCOMPARE(box.buttons, MsgBox::Buttons::Ok);
}

void TestAboutBox::iconFromPackagedFiles_data() { AddPrograms(); }

void TestAboutBox::iconFromPackagedFiles()
{
    QFETCH(ProgramInfo, info);
    const QIcon icon = ProgramIcon(info.icon);
    QVERIFY(!icon.isNull());
    // Each size must come back at exactly the asked size, not scaled down from a smaller file.
    for (const int side : {48, 64, 128, 256}) {
        const QImage image = icon.pixmap(side, side).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        // A packaged file, not an empty pixmap: some pixel is opaque.
        bool opaque = false;
        // Both loops stop at the first opaque pixel found.
        for (int y = 0; y < side && !opaque; ++y) {
            for (int x = 0; x < side && !opaque; ++x)
                opaque = qAlpha(image.pixel(x, y)) == 255;
        }
        // The failing size is put in the message.
        QVERIFY2(opaque, qPrintable(QString::number(side)));
    }
    // A resource path with no file behind it must give a null pixmap, so the checks above can't
    // pass for any path whatever.
    QVERIFY(ProgramIcon(QStringLiteral(":/icons/none")).pixmap(48, 48).isNull());
}

// Describe sets application-wide values; calling it for hostbench and then wirecfg shows a second
// call replaces the first program's names.
void TestAboutBox::describeNamesTheApplication()
{
    ProgramStart::Describe(HostbenchInfo::kInfo);
    QCOMPARE(QApplication::applicationName(), QStringLiteral("hostbench"));
    QCOMPARE(QApplication::applicationVersion(), QLatin1String(ProgramVersion::kText));
    QCOMPARE(QApplication::organizationName(), QStringLiteral("Tolvane"));
    QCOMPARE(QApplication::desktopFileName(), QStringLiteral("com.tolvane.hostbench"));
    QVERIFY(!QApplication::windowIcon().isNull());
    ProgramStart::Describe(AppInfo::kInfo);
    QCOMPARE(QApplication::applicationName(), QStringLiteral("wirecfg"));
    QCOMPARE(QApplication::desktopFileName(), QStringLiteral("com.tolvane.wirecfg"));
}

// QTEST_MAIN, since QAction, QDialog and pixmaps need a QApplication.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
