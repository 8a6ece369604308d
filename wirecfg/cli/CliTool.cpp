#include "CliTool.h"

#include "AppInfo.h"
#include "CliFormat.h"
#include "CommandSet.h"
#include "ExportSettings.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "IniReader.h"
#include "ParamCheck.h"
#include "PortDoctor.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsFileFormat.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The configuration port's line settings are fixed: 38400 baud, no parity, 8 data, 1 stop.
const LineSettings kPortSettings = LineSettings::ConfigurationPort();

// Limits of the waits that IDT_COMMAND does not cover (replies that keep coming).
constexpr int kReplyLimitMs = 30000;
constexpr int kTestLimitMs = 180000;  // the device's network test: modem steps and a connect

bool StderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void Write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

// The save sequence's lines of every parameter, by parameter: what a save would write.
QMap<ParamKey, QList<PacedLine>> LinesByKey(IParamStore& store)
{
    QMap<ParamKey, QList<PacedLine>> out;
    for (const PacedLine& line : BuildSaveSequence(store)) {
        for (const ParamInfo& info : DeviceParams::Table()) {
            if (line.line.startsWith(QByteArrayLiteral("QK+") + info.name + '=')) {
                out[info.key] << line;
                break;
            }
        }
    }
    return out;
}

QList<QByteArray> Bytes(const QList<PacedLine>& lines)
{
    QList<QByteArray> bytes;
    for (const PacedLine& l : lines)
        bytes << l.line;
    return bytes;
}

// Parameters whose save lines differ between two stores, in table order.
QList<ParamKey> Differences(IParamStore& a, IParamStore& b)
{
    const auto linesA = LinesByKey(a);
    const auto linesB = LinesByKey(b);
    QList<ParamKey> keys;
    for (const ParamInfo& info : DeviceParams::Table())
        if (Bytes(linesA.value(info.key)) != Bytes(linesB.value(info.key)))
            keys << info.key;
    return keys;
}

QString Name(ParamKey key)
{
    const ParamInfo& info = DeviceParams::Info(key);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(info.name), info.label);
}

}  // namespace

CliTool::CliTool(CliOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_session(new DeviceSession(m_view, {}, this))
{
    m_view.Attach(m_session);
    m_view.SetParams(&m_device);
    m_stderrIsTerminal = StderrIsTerminal();
    connect(m_session, &DeviceSession::BatchHandled, this, [this] { ++m_batches; });
    connect(m_session, &DeviceSession::CommandTimedOut, this, [this] { m_commandTimedOut = true; });
    connect(m_session, &DeviceSession::PortLost, this, [this](const QString& text) { m_portLost = text; });
    connect(m_session, &DeviceSession::WriteFailed, this, [this](const QString& text) { m_writeError = text; });
    connect(m_session, &DeviceSession::BytesReceived, this, [this](const QByteArray& bytes) {
        m_readLines += int(bytes.count("\r\n"));
        if (m_options.verbose) {
            EndProgress();
            Write(stderr,
                  QStringLiteral("< ")
                      + CliFormat::Printable(bytes, m_options.showSecrets)
                            .replace(QLatin1Char('\n'), QStringLiteral("\n< "))
                      + QLatin1Char('\n'));
        }
    });
    connect(m_session, &DeviceSession::LineWritten, this, [this](const QByteArray& line) {
        if (m_options.verbose) {
            EndProgress();
            Write(stderr, QStringLiteral("> ") + CliFormat::Printable(line, m_options.showSecrets) + QLatin1Char('\n'));
        }
    });
    connect(m_session, &DeviceSession::SequenceProgress, this,
            [this](int done, int total) { Progress(QStringLiteral("writing"), done, total); });
}

CliTool::~CliTool()
{
    delete m_session;  // before the view it reports to
}

QString CliTool::Usage()
{
    return QStringLiteral(
        "Usage: wirecfg-cli [options] COMMAND [FILE]\n"
        "Configures a GPRS DTU over its configuration port from the command line.\n"
        "\n"
        "Commands:\n"
        "  ports                 COM1..COM9: device path, verdict (ok, absent, permission, busy,\n"
        "                        modemmanager, error), adapter, and the fix when one is needed\n"
        "  read                  print all 33 parameters (--format ini|json)\n"
        "  diff FILE             print the parameters the device holds differently from FILE\n"
        "  apply FILE            write what differs from FILE, verify by reading back, save and restart\n"
        "  backup FILE           write the device's parameters to a settings file (GBK, as the window's backup)\n"
        "  test                  run the device's network test; the verdict is the exit code\n"
        "  status                print signal, temperature, voltage and IMEI\n"
        "  version               print the device's firmware version\n"
        "  reset                 restore the factory parameters (not stored until a save)\n"
        "\n"
        "Options:\n"
        "  -p, --port PORT       COM1..COM9 (resolved as the window does: WIRECFG_COMn, else the n-th\n"
        "                        of /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*) or a device path\n"
        "  --wait SECONDS        wait this long for the device's configuration mode (default 60)\n"
        "  --now                 log in at once (the device is already in configuration mode)\n"
        "  --code-file FILE      read the security code from FILE (first line); otherwise\n"
        "                        WIRECFG_SECURITY_CODE, otherwise the factory code\n"
        "  --format ini|json     output of read (default ini)\n"
        "  --no-save             apply: stop after the verify\n"
        "  --dry-run             apply: print the lines that would be written, write none\n"
        "  --show-secrets        show passwords and the security code instead of ***\n"
        "  -q, --quiet           no progress messages\n"
        "  -v, --verbose         also log every line sent and received\n"
        "  -h, --help            this text\n"
        "  --version             the program's version\n"
        "\n"
        "Exit status:\n"
        "  0  done; no difference\n"
        "  1  usage error, or an invalid or unsafe settings file (nothing was sent)\n"
        "  2  the port cannot be opened (busy, missing, no permission), or went away\n"
        "  3  diff: differences found\n"
        "  4  the device refused (wrong security code, ERROR, +SAVE:NG) or left configuration mode\n"
        "  5  time-out: no configuration mode within --wait, or no reply within 10 s\n"
        "  6  apply: the parameters read back differ from the file; nothing was saved\n"
        "  7  test: the network test failed\n");
}

// ---------------------------------------------------------------------------------------
// Output

QString CliTool::Prefix() const
{
    // Many processes may share one terminal: each line names its port.
    return m_options.port.isEmpty() || m_options.command == QLatin1String("ports")
        ? QStringLiteral("wirecfg-cli: ")
        : QStringLiteral("wirecfg-cli: %1: ").arg(m_options.port);
}

int CliTool::Fail(int code, const QString& text)
{
    EndProgress();
    Write(stderr, Prefix() + text + QLatin1Char('\n'));
    return code;
}

void CliTool::Step(const QString& text)
{
    if (m_options.quiet)
        return;
    EndProgress();
    Write(stderr, Prefix() + text + QLatin1Char('\n'));
}

void CliTool::Out(const QString& text) { Write(stdout, text); }

void CliTool::Progress(const QString& label, int done, int total)
{
    // A bar redrawn in place only makes sense on a terminal.
    if (m_options.quiet || m_options.verbose || !m_stderrIsTerminal || total <= 0)
        return;
    constexpr int kWidth = 30;
    const int filled = qBound(0, done * kWidth / total, kWidth);
    Write(stderr,
          QStringLiteral("\r%1 [%2%3] %4%")
              .arg(label, QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')))
              .arg(qBound(0, done * 100 / total, 100)));
    m_progressShown = true;
}

void CliTool::EndProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    Write(stderr, QStringLiteral("\n"));
}

// ---------------------------------------------------------------------------------------
// Waiting

std::optional<int> CliTool::Failure(bool logoutEnds)
{
    if (!m_portLost.isEmpty())
        return Fail(kExitPort, QStringLiteral("the port went away: ") + m_portLost);
    if (!m_writeError.isEmpty())
        return Fail(kExitPort, QStringLiteral("cannot write to the port: ") + m_writeError);
    if (logoutEnds && m_view.LogoutCount() > m_logoutsSeen)
        return Fail(kExitRefused,
                    QStringLiteral("the device left configuration mode (+LOGIN OUT); nothing more was written"));
    const QStringList& notices = m_view.Notices();
    for (; m_noticesSeen < notices.size(); ++m_noticesSeen) {
        const QString& notice = notices[m_noticesSeen];
        if (notice == ReplyTexts::kLoginRefused)
            return Fail(kExitRefused, QStringLiteral("the device refused the security code (+LOGIN:NG)"));
        if (notice == ReplyTexts::kOperationError) {
            const QString why = m_view.StatusText().startsWith(QStringLiteral("错误"))
                ? QStringLiteral(": ") + m_view.StatusText()
                : QString();
            return Fail(kExitRefused, QStringLiteral("the device answered ERROR") + why);
        }
    }
    if (m_commandTimedOut)
        return Fail(kExitTimedOut, QStringLiteral("no reply from the device within 10 s"));
    return std::nullopt;
}

int CliTool::Await(const std::function<bool()>& done, int limitMs, const QString& timeoutText, bool logoutEnds)
{
    m_commandTimedOut = false;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool expired = false;
    std::optional<int> result;
    auto check = [&] {
        if (result)
            return;
        if (const auto failure = Failure(logoutEnds))
            result = *failure;
        else if (done())
            result = kExitDone;
        if (result || expired)
            loop.quit();
    };
    connect(&limit, &QTimer::timeout, &loop, [&] {
        expired = true;
        check();
    });
    connect(&m_view, &CliView::Changed, &loop, check);
    connect(m_session, &DeviceSession::BatchHandled, &loop, check);
    connect(m_session, &DeviceSession::BytesReceived, &loop, check);
    connect(m_session, &DeviceSession::CommandTimedOut, &loop, check);
    connect(m_session, &DeviceSession::PortLost, &loop, check);
    connect(m_session, &DeviceSession::WriteFailed, &loop, check);
    check();
    if (!result && !expired) {
        limit.start(limitMs);
        loop.exec();
    }
    if (result)
        return *result;
    return Fail(kExitTimedOut, timeoutText);
}

// ---------------------------------------------------------------------------------------
// Steps

int CliTool::Run()
{
    const QString& c = m_options.command;
    if (c == QLatin1String("ports"))
        return Ports();

    const bool takesFile = c == QLatin1String("diff") || c == QLatin1String("apply") || c == QLatin1String("backup");
    if (takesFile != (m_options.operands.size() == 1) || (!takesFile && !m_options.operands.isEmpty()))
        return Fail(kExitUsage,
                    takesFile ? QStringLiteral("%1 takes one FILE").arg(c) : QStringLiteral("%1 takes no FILE").arg(c));
    // The file is checked before the port is touched: an unusable file sends nothing.
    if (c == QLatin1String("diff") || c == QLatin1String("apply")) {
        if (const int r = CheckFile())
            return r;
    }

    if (const int r = OpenPort())
        return r;
    if (const int r = LogIn())
        return r;
    if (const int r = ReadParams(&m_device))
        return r;

    if (c == QLatin1String("read"))
        return CmdRead();
    if (c == QLatin1String("status"))
        return CmdStatus();
    if (c == QLatin1String("version"))
        return CmdVersion();
    if (c == QLatin1String("test"))
        return CmdTest();
    if (c == QLatin1String("reset"))
        return CmdReset();
    if (c == QLatin1String("backup"))
        return CmdBackup();
    if (c == QLatin1String("diff"))
        return CmdDiff();
    return CmdApply();
}

int CliTool::Ports()
{
    // One line per COMn: the device path, a verdict word, the adapter, and when the port
    // cannot be used, the serial layer's text and the fix.
    const HostSystemFacts facts;
    const QStringList devices = SerialLink::SerialDevices();
    for (int n = 1; n <= 9; ++n) {
        const QString path = SerialLink::ResolvePort(n, devices);
        PortDiagnosis d = DiagnosePort(n, path, facts);
        QString error;
        if (d.verdict != PortVerdict::NotPresent) {
            // Try it as a command would (an exclusive open): a port that opens is usable, even
            // with another process holding it open without exclusivity (a simulator's own end).
            SerialLink link;
            link.Configure(quint16(n), kPortSettings);
            if (const Result<> opened = link.Open(); opened) {
                link.Close();
                if (d.verdict != PortVerdict::ModemManager)
                    d.verdict = PortVerdict::Ok;
            } else {
                error = opened.error();
            }
        }
        QString word = d.VerdictWord();
        if (!error.isEmpty() && d.verdict == PortVerdict::Ok)
            word = QStringLiteral("error");
        QString line = QStringLiteral("COM%1\t%2\t%3\t%4")
                           .arg(n)
                           .arg(path.isEmpty() ? QStringLiteral("-") : path, word,
                                d.adapter.isEmpty() ? QStringLiteral("-") : d.adapter);
        QStringList why;
        if (!error.isEmpty())
            why << error;
        if (d.verdict != PortVerdict::NotPresent && d.verdict != PortVerdict::Ok)
            why << PortAdvice(d, AdviceLanguage::English);
        if (!why.isEmpty())
            line += QStringLiteral("\t") + why.join(QStringLiteral("; "));
        Out(line + QLatin1Char('\n'));
    }
    return kExitDone;
}

int CliTool::CheckFile()
{
    const QString path = m_options.operands.value(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.read(SettingsImport::kMaxFileBytes + 1);
    if (bytes.size() > SettingsImport::kMaxFileBytes || !SettingsImport::IsText(bytes))
        return Fail(kExitUsage, QStringLiteral("%1 is not a settings file (not GBK text, or too large)").arg(path));
    const IniReader ini(bytes);
    if (ini.Value(SettingsFileFormat::kDeviceSection, QString::fromLatin1(SettingsFileFormat::kVendorKey))
        != std::optional<QByteArray>(SettingsFileFormat::kVendor))
        return Fail(kExitUsage,
                    QStringLiteral("%1 is not a settings file of this device (VENDOR in [设备信息])").arg(path));
    // Every value present must reach the device exactly as the file holds it and as the
    // window's pages would accept it; the first that does not stops the command.
    for (const ParamInfo& info : DeviceParams::Table()) {
        const auto value = ini.Value(DeviceParams::SectionName(info.section), info.label);
        if (!value || *value == SettingsImport::kMissingMarker)
            continue;
        if (const Result<> fits = ParamCheck::CheckFileValue(info, Gbk::Decode(*value)); !fits)
            return Fail(kExitUsage,
                        QStringLiteral("%1: %2 in %3: %4")
                            .arg(path, Name(info.key), DeviceParams::SectionName(info.section), fits.error()));
    }
    return kExitDone;
}

int CliTool::OpenPort()
{
    SerialLink& link = m_session->Link();
    const QString port = m_options.port;
    if (port.isEmpty())
        return Fail(kExitUsage, QStringLiteral("no port given (-p COMn or -p PATH)"));
    bool isCom = port.size() == 4 && port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
        && port[3] >= QLatin1Char('1') && port[3] <= QLatin1Char('9');
    link.Configure(isCom ? quint16(port[3].unicode() - '0') : quint16(1), kPortSettings);
    if (!isCom)
        link.SetDevicePath(port);
    const QString path = link.TargetPath();
    if (path.isEmpty())
        return Fail(kExitPort,
                    QStringLiteral("no serial device (set WIRECFG_%1 or give a device path)").arg(port.toUpper()));
    Step(QStringLiteral("opening %1").arg(path));
    const QString where = isCom ? path + QStringLiteral(": ") : QString();
    if (const Result<> opened = link.Open(); !opened) {
        QString error = opened.error();
        // QSerialPort takes the port for this process alone: a lock file and TIOCEXCL.
        if (error.contains(QLatin1String("lock"), Qt::CaseInsensitive)
            || error.contains(QLatin1String("busy"), Qt::CaseInsensitive))
            return Fail(kExitPort, where + QStringLiteral("port busy: another program has it open (%1)").arg(error));
        const QString advice = PortAdvice(DiagnosePort(isCom ? port[3].unicode() - '0' : 0, path, HostSystemFacts()),
                                          AdviceLanguage::English);
        if (!advice.isEmpty())
            error += QStringLiteral("; ") + advice;
        return Fail(kExitPort, where + error);
    }
    return kExitDone;
}

int CliTool::LogIn()
{
    QString code = AppInfo::DefaultSecurityCode();
    if (!m_options.codeFile.isEmpty()) {
        QFile f(m_options.codeFile);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(kExitUsage, QStringLiteral("cannot read %1: %2").arg(m_options.codeFile, f.errorString()));
        QByteArray line = f.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        code = QString::fromLocal8Bit(line);
    }
    const auto loginLine = CommandSet::BuildSetCommand("LOGIN", code);
    if (!loginLine)
        return Fail(
            kExitUsage,
            QStringLiteral("the security code cannot be sent (a line break, or a character without a GBK form)"));

    if (!m_options.now) {
        Step(QStringLiteral(
                 "hold the device's configuration key until it enters configuration mode (waiting up to %1 s)")
                 .arg(m_options.waitSeconds));
        // The login goes out as soon as "+LOGIN IN" has come in, without waiting for its batch
        // to end: the answer then joins that batch, which the reply handling takes in order.
        const int r = Await(
            [this] {
                return m_view.GetLoginState() != LoginState::LoggedOut
                    || m_session->ReplyBuffer().contains("+LOGIN IN");
            },
            m_options.waitSeconds * 1000,
            QStringLiteral("the device did not enter configuration mode within %1 s").arg(m_options.waitSeconds),
            false);
        if (r)
            return r;
    }
    Step(QStringLiteral("logging in"));
    m_logoutsSeen = m_view.LogoutCount();
    m_session->SendCommand(*loginLine);
    return kExitDone;
}

int CliTool::ReadParams(MemoryParamStore* into)
{
    // The login's answer starts the chain: "+LOGIN:OK" asks for the version, the version reply
    // for the read-back; the verify asks for the read-back itself.
    m_view.SetParams(into);
    const int before = m_view.StatusCount(ReplyTexts::kReadDone);
    m_readLines = 0;
    Step(QStringLiteral("reading the parameters"));
    QTimer progress;
    connect(&progress, &QTimer::timeout, this,
            [this] { Progress(QStringLiteral("reading"), qMin(m_readLines, kParamCount), kParamCount); });
    progress.start(100);
    const int r = Await([&] { return m_view.StatusCount(ReplyTexts::kReadDone) > before; }, kReplyLimitMs,
                        QStringLiteral("the device's parameters did not arrive"));
    progress.stop();
    EndProgress();
    m_view.SetParams(&m_device);
    return r;
}

// ---------------------------------------------------------------------------------------
// Commands

int CliTool::CmdRead()
{
    if (m_options.format == QLatin1String("json"))
        Out(CliFormat::Json(m_device, m_options.showSecrets));
    else
        Out(CliFormat::Ini(m_device, m_options.showSecrets));
    return kExitDone;
}

int CliTool::CmdVersion()
{
    QString version = m_view.Label(StatusLabel::Version);
    version.remove(0, 4);  // "VER:"
    Out(version + QLatin1Char('\n'));
    return kExitDone;
}

int CliTool::CmdStatus()
{
    const int reports = m_view.ImeiReports();
    const int batches = m_batches;
    m_session->SendCommand(CommandSet::BuildCommand("STATUS"));
    const int r = Await([&] { return m_view.ImeiReports() > reports || m_batches > batches; }, kReplyLimitMs,
                        QStringLiteral("the device's status did not arrive"));
    if (r)
        return r;
    if (m_view.ImeiReports() == reports)
        return Fail(kExitRefused, QStringLiteral("the device has no status to report (+STATUS:NG)"));
    auto after = [this](StatusLabel label, int prefix) { return m_view.Label(label).mid(prefix); };
    Out(QStringLiteral("signal=%1\ntemperature=%2\nvoltage=%3\nimei=%4\nversion=%5\n")
            .arg(m_view.Label(StatusLabel::Signal), m_view.Label(StatusLabel::Temperature),
                 m_view.Label(StatusLabel::Voltage), after(StatusLabel::Imei, 5), after(StatusLabel::Version, 4)));
    return kExitDone;
}

int CliTool::CmdTest()
{
    Step(QStringLiteral("running the network test"));
    const int notices = m_view.Notices().size();
    auto verdict = [&]() -> QString {
        for (int i = notices; i < m_view.Notices().size(); ++i)
            if (m_view.Notices()[i] == ReplyTexts::kTestPassed || m_view.Notices()[i] == ReplyTexts::kTestFailed)
                return m_view.Notices()[i];
        return QString();
    };
    connect(&m_view, &CliView::StatusTextSet, this, [this](const QString& text) { Step(text); });
    m_session->SendCommand(CommandSet::BuildCommand("TEST"));
    if (const int r
        = Await([&] { return !verdict().isEmpty(); }, kTestLimitMs, QStringLiteral("the network test gave no verdict")))
        return r;
    if (verdict() == ReplyTexts::kTestFailed) {
        Out(QStringLiteral("failed\n"));
        return Fail(kExitTestFailed, QStringLiteral("the network test failed: ") + m_view.StatusText());
    }
    Out(QStringLiteral("passed\n"));
    return kExitDone;
}

int CliTool::CmdReset()
{
    Step(QStringLiteral("restoring the factory parameters"));
    m_session->ClearReplyBuffer();
    m_session->SendCommand(CommandSet::BuildCommand("RESET"));
    if (const int r = ReadParams(&m_device))
        return r;
    Step(QStringLiteral("factory parameters restored; they are stored by the next save (apply)"));
    return kExitDone;
}

int CliTool::CmdBackup()
{
    // SOURCE_DATE_EPOCH fixes the time line, as for reproducible files.
    bool fixed = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&fixed);
    const QDateTime stamp = fixed ? QDateTime::fromSecsSinceEpoch(epoch) : QDateTime::currentDateTime();
    const QString path = m_options.operands.value(0);
    const Result<> exported = ExportSettings(path, m_device, stamp, AppInfo::kInfo.webAddress);
    if (!exported)
        return Fail(kExitUsage, QString(exported.error()).replace(QLatin1Char('\n'), QStringLiteral(": ")));
    Step(QStringLiteral("parameters written to %1").arg(QDir::toNativeSeparators(path)));
    return kExitDone;
}

int CliTool::CmdDiff()
{
    MemoryParamStore wanted = m_device;
    if (!ImportSettings(m_options.operands.value(0), wanted))
        return Fail(kExitUsage,
                    QStringLiteral("%1 cannot be read as a settings file").arg(m_options.operands.value(0)));
    const QList<ParamKey> keys = Differences(m_device, wanted);
    for (ParamKey key : keys) {
        const bool masked = CliFormat::IsSecret(key) && !m_options.showSecrets;
        Out(QStringLiteral("%1\t%2\t%3\n")
                .arg(QLatin1String(DeviceParams::Info(key).name), masked ? CliFormat::kMask : m_device.ReadOut(key),
                     masked ? CliFormat::kMask : wanted.ReadOut(key)));
    }
    return keys.isEmpty() ? kExitDone : kExitDifferent;
}

int CliTool::CmdApply()
{
    MemoryParamStore wanted = m_device;
    if (!ImportSettings(m_options.operands.value(0), wanted))
        return Fail(kExitUsage,
                    QStringLiteral("%1 cannot be read as a settings file").arg(m_options.operands.value(0)));
    const QList<ParamKey> keys = Differences(m_device, wanted);

    // The differing parameters' lines, in save-sequence order and with its pacing.
    QList<PacedLine> lines;
    const auto byKey = LinesByKey(wanted);
    for (const PacedLine& line : BuildSaveSequence(wanted))
        for (ParamKey key : keys)
            if (Bytes(byKey.value(key)).contains(line.line)) {
                lines << line;
                break;
            }

    if (m_options.dryRun) {
        for (const PacedLine& line : lines)
            Out(CliFormat::Printable(line.line, m_options.showSecrets) + QLatin1Char('\n'));
        Step(QStringLiteral("dry run: %1 line(s) for %2 parameter(s) not written").arg(lines.size()).arg(keys.size()));
        return kExitDone;
    }

    if (!lines.isEmpty()) {
        Step(QStringLiteral("writing %1 parameter(s)").arg(keys.size()));
        m_logoutsSeen = m_view.LogoutCount();
        const DeviceSession::RunOutcome outcome = m_session->RunPacedLines(lines);
        EndProgress();
        if (outcome == DeviceSession::RunOutcome::Stopped) {
            // Let the logout (or whatever stopped the lines) be handled; it says why.
            const int r = Await([this] { return m_view.LogoutCount() > m_logoutsSeen || !m_session->Link().IsOpen(); },
                                kReplyLimitMs,
                                QStringLiteral("the device can no longer be written to; nothing more was written"));
            return r ? r
                     : Fail(kExitRefused,
                            QStringLiteral("the device can no longer be written to; nothing more was written"));
        }
        // The answers to the writes came in during the pauses ("OK", or "ERROR" for a value the
        // device refused). They are looked at here: the verify's read-back joins their batch,
        // and a batch with a read-back is not searched for "ERROR".
        if ((m_session->ReplyBuffer() + m_session->Link().Peek()).contains("ERROR"))
            return Fail(kExitRefused, QStringLiteral("the device answered ERROR to a write; nothing was saved"));

        Step(QStringLiteral("verifying"));
        MemoryParamStore readBack;
        m_session->SendCommand(CommandSet::kReadAgain);
        if (const int r = ReadParams(&readBack))
            return r;
        const QList<ParamKey> wrong = Differences(readBack, wanted);
        if (!wrong.isEmpty()) {
            for (ParamKey key : wrong) {
                const bool masked = CliFormat::IsSecret(key) && !m_options.showSecrets;
                Write(stderr,
                      Prefix()
                          + QStringLiteral("%1 reads back as \"%2\", the file has \"%3\"\n")
                                .arg(Name(key), masked ? CliFormat::kMask : readBack.ReadOut(key),
                                     masked ? CliFormat::kMask : wanted.ReadOut(key)));
            }
            return Fail(kExitMismatch,
                        QStringLiteral("verify failed for %1 parameter(s); nothing was saved").arg(wrong.size()));
        }
        m_device = readBack;
    } else {
        Step(QStringLiteral("the device already holds the file's values"));
    }

    if (m_options.noSave) {
        Step(QStringLiteral("verified; not saved (--no-save)"));
        return kExitDone;
    }
    Step(QStringLiteral("saving; the device restarts"));
    const int saveFailures = m_view.StatusCount(ReplyTexts::kSaveFailed);
    const int batches = m_batches;
    m_logoutsSeen = m_view.LogoutCount();
    m_session->SendCommand(CommandSet::BuildCommand("SAVE"));
    // After a save the device leaves configuration mode: its "+LOGIN OUT" is the answer.
    if (const int r = Await([&] { return m_batches > batches; }, kReplyLimitMs,
                            QStringLiteral("the device did not answer the save"), false))
        return r;
    if (m_view.StatusCount(ReplyTexts::kSaveFailed) > saveFailures)
        return Fail(kExitRefused, QStringLiteral("the device could not store the parameters (+SAVE:NG)"));
    Step(QStringLiteral("saved"));
    return kExitDone;
}
