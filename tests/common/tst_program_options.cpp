// The command line of hostbench, dtusim and wirecfg, run as a user runs them (no display):
// --help and --version on standard output with status 0; a usage error as one line on standard
// error, nothing on standard output, and the status each man page gives for it. Every option of
// --help has a description and is in the program's man page.
#include "ProgramVersion.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace {

QString PathOf(const QString& program)
{
    if (program == QLatin1String("hostbench"))
        return QStringLiteral(HOSTBENCH_PATH);
    if (program == QLatin1String("dtusim"))
        return QStringLiteral(DTUSIM_PATH);
    return QStringLiteral(WIRECFG_PATH);
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Where standard output goes: the test reads it, or a full device, or nowhere (closed).
enum class Output { Read, Full, Closed };

Run Start(const QString& program, const QStringList& arguments, Output output = Output::Read)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    if (output == Output::Full)
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    else if (output == Output::Closed)
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    process.start(PathOf(program), arguments);
    Run run;
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The man page's text with roff's "\-" as "-".
QString ManPage(const QString& program)
{
    QFile file(QStringLiteral(MAN_DIR "/") + program + QStringLiteral(".1"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

}  // namespace

class TestProgramOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void answerThatCannotBeWritten_data();
    void answerThatCannotBeWritten();
    void helpDescribesEveryOption_data();
    void helpDescribesEveryOption();
};

void TestProgramOptions::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");  // on standard output for status 0, else on standard error

    const QString version = QLatin1String(ProgramVersion::kText);
    for (const QString& program : {QStringLiteral("hostbench"), QStringLiteral("dtusim"), QStringLiteral("wirecfg")}) {
        const QByteArray name = program.toLatin1();
        QTest::addRow("%s --help", name.constData())
            << program << QStringList{"--help"} << 0 << QStringLiteral("Usage: ") + program;
        QTest::addRow("%s -h", name.constData()) << program << QStringList{"-h"} << 0 << QStringLiteral("Exit status:");
        QTest::addRow("%s --version", name.constData())
            << program << QStringList{"--version"} << 0 << program + QLatin1Char(' ') + version + QLatin1Char('\n');
        QTest::addRow("%s -v", name.constData()) << program << QStringList{"-v"} << 0 << version;
    }
    // hostbench(1): 2 for a bad option, address or port.
    QTest::newRow("hostbench unknown option") << "hostbench" << QStringList{"--bogus"} << 2 << "unknown option 'bogus'";
    QTest::newRow("hostbench argument") << "hostbench" << QStringList{"extra"} << 2 << "unexpected argument 'extra'";
    QTest::newRow("hostbench option without --headless")
        << "hostbench" << QStringList{"--echo"} << 2 << "--echo needs --headless";
    QTest::newRow("hostbench value missing")
        << "hostbench" << QStringList{"--headless", "--tcp", "--port"} << 2 << "port";
    QTest::newRow("hostbench no protocol") << "hostbench" << QStringList{"--headless"} << 2 << "--tcp";
    QTest::newRow("hostbench --udp-idle text")
        << "hostbench" << QStringList{"--headless", "--udp", "--udp-idle", "soon"} << 2 << "--udp-idle";
    // dtusim(1): 2 for a bad option or option value, or a --code-file that cannot be read.
    QTest::newRow("dtusim unknown option") << "dtusim" << QStringList{"--bogus"} << 2 << "unknown option 'bogus'";
    QTest::newRow("dtusim argument") << "dtusim" << QStringList{"extra"} << 2 << "unexpected argument 'extra'";
    QTest::newRow("dtusim value missing") << "dtusim" << QStringList{"--state"} << 2 << "state";
    QTest::newRow("dtusim negative number") << "dtusim" << QStringList{"--step-ms", "-5"} << 2 << "--step-ms";
    QTest::newRow("dtusim number text") << "dtusim" << QStringList{"--bytes-per-second", "fast"} << 2
                                        << "--bytes-per-second";
    QTest::newRow("dtusim bad IMEI") << "dtusim" << QStringList{"--imei", "12345"} << 2 << "--imei wants 15 digits";
    QTest::newRow("dtusim code file missing")
        << "dtusim" << QStringList{"--code-file", "/nonexistent/code"} << 2 << "cannot read /nonexistent/code";
    // wirecfg(1): 1 for an unknown option; Qt's own window options are taken.
    QTest::newRow("wirecfg unknown option") << "wirecfg" << QStringList{"--bogus"} << 1 << "unknown option 'bogus'";
    QTest::newRow("wirecfg argument") << "wirecfg" << QStringList{"extra"} << 1 << "unexpected argument 'extra'";
    QTest::newRow("wirecfg Qt's options") << "wirecfg" << QStringList{"-platform", "offscreen", "-reverse", "--version"}
                                          << 0 << QStringLiteral("wirecfg ") + version;
    QTest::newRow("hostbench Qt's options")
        << "hostbench" << QStringList{"-style", "fusion", "--version"} << 0 << QStringLiteral("hostbench ") + version;
}

void TestProgramOptions::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run run = Start(program, arguments);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(run.out.contains(says), qPrintable(run.out));
        QCOMPARE(run.err, QString());
        return;
    }
    QCOMPARE(run.out, QString());
    // One line, naming the program and what was wrong.
    QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    QVERIFY2(run.err.startsWith(program + QStringLiteral(": ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
}

void TestProgramOptions::answerThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<Output>("output");
    QTest::addColumn<QString>("why");
    for (const QString& program : {QStringLiteral("hostbench"), QStringLiteral("dtusim"), QStringLiteral("wirecfg")}) {
        const QByteArray name = program.toLatin1();
        QTest::addRow("%s --version, full device", name.constData())
            << program << "--version" << Output::Full << "No space left on device";
        QTest::addRow("%s --help, full device", name.constData())
            << program << "--help" << Output::Full << "No space left on device";
        QTest::addRow("%s --help, standard output closed", name.constData())
            << program << "--help" << Output::Closed << "";
    }
}

// An answer that did not reach standard output is an error (1 in every man page), said on
// standard error, not a silent success.
void TestProgramOptions::answerThatCannotBeWritten()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(Output, output);
    QFETCH(QString, why);
    const Run run = Start(program, {option}, output);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(program + QStringLiteral(": cannot write to standard output")), qPrintable(run.err));
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

void TestProgramOptions::helpDescribesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("hostbench") << "hostbench";
    QTest::newRow("dtusim") << "dtusim";
    QTest::newRow("wirecfg") << "wirecfg";
}

void TestProgramOptions::helpDescribesEveryOption()
{
    QFETCH(QString, program);
    const Run run = Start(program, {QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    const QString man = ManPage(program);
    QVERIFY(!man.isEmpty());
    // "  --name <value>   Description": the names, two spaces or more, the description.
    static const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)(\\s{2,}(\\S.*))?$"));
    static const QRegularExpression longName(QStringLiteral("--([a-z][a-z-]*)"));
    int options = 0;
    for (const QString& line : run.out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = optionLine.match(line);
        if (!match.hasMatch())
            continue;
        ++options;
        QVERIFY2(!match.captured(3).isEmpty(), qPrintable(QStringLiteral("no description: ") + line));
        const QString name = longName.match(match.captured(1)).captured(0);
        QVERIFY2(!name.isEmpty(), qPrintable(line));
        QVERIFY2(man.contains(name), qPrintable(name + QStringLiteral(" is not in the man page")));
    }
    QVERIFY(options >= 2);  // --help and --version at least
    // Qt's own window options are taken but not offered.
    QVERIFY(!run.out.contains(QStringLiteral("platform")));
}

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_program_options.moc"
