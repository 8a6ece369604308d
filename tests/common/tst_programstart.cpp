// Both window programs started as a user starts them where there is no display (over ssh, in a
// container, from a service): one line that says so and what runs without a display, exit 1,
// never an abort inside Qt with a core dump.
#include <QProcess>
#include <QTest>

class TestProgramStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutDisplay_data();
    void withoutDisplay();
};

void TestProgramStart::withoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("instead");
    const QString hostbench = QStringLiteral(HOSTBENCH_PATH);
    const QString wirecfg = QStringLiteral(WIRECFG_PATH);
    QTest::newRow("hostbench, no display named") << hostbench << ""
                                                 << "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                                 << "hostbench --headless runs without one";
    // A display that is named but cannot be reached: Qt's platform plugin gives up.
    QTest::newRow("hostbench, display unreachable") << hostbench << ":9999"
                                                    << ":9999"
                                                    << "hostbench --headless runs without one";
    QTest::newRow("wirecfg, no display named") << wirecfg << ""
                                               << "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                               << "wirecfg-cli runs without one";
    QTest::newRow("wirecfg, display unreachable") << wirecfg << ":9999"
                                                  << ":9999"
                                                  << "wirecfg-cli runs without one";
}

void TestProgramStart::withoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, display);
    QFETCH(QString, why);
    QFETCH(QString, instead);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("no display found")), qPrintable(err));
    QVERIFY2(lines.first().contains(why), qPrintable(err));
    QVERIFY2(lines.first().endsWith(instead), qPrintable(err));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
