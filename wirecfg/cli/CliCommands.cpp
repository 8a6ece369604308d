/*
 * Defines the command-line commands and their handlers. Table holds one static entry per command:
 * its name, kind, whether it takes a FILE operand, what happens to configuration mode at the end,
 * accepted options and formats, usage, help, and a member-function pointer to its handler. Find
 * looks a command up by name. A CliCommands object holds the parsed options, the output, the
 * device session and the file bytes, and each handler returns an exit code. Device handlers work
 * on m_device->Device(), the parameters held for the session. Apply, Station and Record pass the
 * work to their own classes, and Ports, Station and Record never touch m_device.
 */
#include "CliCommands.h"

#include "AppInfo.h"
#include "CliApply.h"
#include "CliExit.h"
#include "Clock.h"
#include "CliFormat.h"
#include "CliOutput.h"
#include "CliRecord.h"
#include "CliSession.h"
#include "CliStation.h"
#include "CommandSet.h"
#include "ExportSettings.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "ParamFill.h"
#include "PortListing.h"
#include "SerialLink.h"
#include "SettingsText.h"

#include <QDateTime>
#include <QDir>

namespace {

// The device's network test: modem steps and a connect.
constexpr int kTestLimitMs = 180000;
constexpr int kReplyLimitMs = 30000;

// If SOURCE_DATE_EPOCH is unset or not an integer, toLongLong leaves fixed false and the system
// clock is used. Otherwise the variable's seconds since the epoch become the file's time.
QDateTime FileStamp()
{
    // SOURCE_DATE_EPOCH fixes the time line, as for reproducible files.
    bool fixed = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&fixed);
    return fixed ? QDateTime::fromSecsSinceEpoch(epoch) : SystemClock();
}

// The values with the passwords masked: what read prints unless asked.
ParamValues Masked(ParamValues values)
{
    // values is taken by value, so the caller's values stay unmasked. Every parameter the table
    // marks secret gets the mask text.
    for (const ParamInfo& info : DeviceParams::Table())
        if (DeviceParams::IsSecret(info.key))
            values.SetText(info.key, CliFormat::kMask);
    return values;
}

// Builds a message such as "<name> holds a line break: a settings file would not give it back as
// the device holds it". An empty key means the problem is in the web address line rather than in a
// parameter.
QString UnsavableText(const SettingsExport::Unsavable& u)
{
    using SettingsExport::ValueProblem;
    QString why;
    switch (u.problem) {
    case ValueProblem::LineBreak: why = QStringLiteral("holds a line break"); break;
    case ValueProblem::ControlCharacter: why = QStringLiteral("holds a control character"); break;
    case ValueProblem::NoGbkForm: why = QStringLiteral("holds a character without a GBK form"); break;
    case ValueProblem::OuterBlanks: why = QStringLiteral("starts or ends with a blank"); break;
    case ValueProblem::MissingMarker:
        why = QStringLiteral("is %1, which a settings file takes for no value")
                  .arg(QLatin1String(SettingsImport::kMissingMarker));
        break;
    }
    return (u.key ? CliFormat::Name(*u.key) : QStringLiteral("the web address line")) + QLatin1Char(' ') + why
        + QStringLiteral(": a settings file would not give it back as the device holds it");
}

}  // namespace

// The list is built once, on the first call, and lives until exit, so the pointers Find returns
// stay valid. secrets is only used while building it.
const QList<CliCommands::Command>& CliCommands::Table()
{
    using C = CliCommands;
    using Kind = CliCommands::Kind;
    const QString secrets = QStringLiteral("show-secrets");
    // Each entry follows the field order: name, kind, takes-FILE flag, end of session, options,
    // formats, usage, help, handler.
    static const QList<Command> table{
        {QStringLiteral("ports"),
         Kind::Local,
         false,
         AtEnd::Stays,
         {},
         {},
         QStringLiteral("ports"),
         QStringLiteral("COM1..COM9: device path, verdict (ok, absent, permission, busy, modemmanager, error), "
                        "adapter, and the fix or the other programs that have the port open"),
         &C::Ports},
        {QStringLiteral("read"),
         Kind::Device,
         false,
         AtEnd::LeavesUnlessStay,
         {secrets},
         {QStringLiteral("ini"), QStringLiteral("json")},
         QStringLiteral("read"),
         QStringLiteral("print all 33 parameters: --format ini (default) is the window's settings file (GBK, CR LF; "
                        "UTF-8 on a terminal) that apply takes"),
         &C::Read},
        {QStringLiteral("diff"),
         Kind::Device,
         true,
         AtEnd::LeavesUnlessStay,
         {secrets},
         {},
         QStringLiteral("diff FILE"),
         QStringLiteral("print the parameters the device holds differently from FILE"),
         &C::Diff},
        {QStringLiteral("apply"),
         Kind::Device,
         true,
         AtEnd::Stays,
         {QStringLiteral("no-save"), QStringLiteral("dry-run"), secrets},
         {},
         QStringLiteral("apply FILE"),
         QStringLiteral("write what differs from FILE, verify by reading back, save and restart"),
         &C::Apply},
        {QStringLiteral("backup"),
         Kind::Device,
         true,
         AtEnd::LeavesUnlessStay,
         {},
         {},
         QStringLiteral("backup FILE"),
         QStringLiteral("write the device's parameters to a settings file (GBK, as the window's backup); FILE is "
                        "replaced only if it is a regular file"),
         &C::Backup},
        {QStringLiteral("test"),
         Kind::Device,
         false,
         AtEnd::LeavesUnlessStay,
         {},
         {},
         QStringLiteral("test"),
         QStringLiteral("run the device's network test; the verdict is the exit code"),
         &C::Test},
        {QStringLiteral("status"),
         Kind::Device,
         false,
         AtEnd::LeavesUnlessStay,
         {},
         {},
         QStringLiteral("status"),
         QStringLiteral("print signal, temperature, voltage, IMEI and version"),
         &C::Status},
        {QStringLiteral("version"),
         Kind::Device,
         false,
         AtEnd::LeavesUnlessStay,
         {},
         {},
         QStringLiteral("version"),
         QStringLiteral("print the device's firmware version"),
         &C::Version},
        {QStringLiteral("reset"),
         Kind::Device,
         false,
         AtEnd::Stays,
         {},
         {},
         QStringLiteral("reset"),
         QStringLiteral("restore the factory parameters (not stored until a save; the device stays in "
                        "configuration mode)"),
         &C::Reset},
        {QStringLiteral("quit"),
         Kind::Device,
         false,
         AtEnd::Leaves,
         {},
         {},
         QStringLiteral("quit"),
         QStringLiteral("leave configuration mode: the device goes back to work unsaved"),
         &C::Quit},
        {QStringLiteral("station"),
         Kind::Line,
         false,
         AtEnd::Stays,
         {QStringLiteral("settings"), QStringLiteral("units"), QStringLiteral("record"), QStringLiteral("count"),
          QStringLiteral("again"), QStringLiteral("record-secrets"), QStringLiteral("record-wait")},
         {QStringLiteral("text"), QStringLiteral("json")},
         QStringLiteral("station -p PORT... --settings FILE --units FILE --record FILE"),
         QStringLiteral("production line: on each port, unit after unit, wait for configuration mode, log in, read "
                        "the IMEI, give the device its unit of the units table, apply the settings file with the "
                        "unit's own values (as apply), and record every attempt in the record"),
         &C::Station},
        {QStringLiteral("record"),
         Kind::Local,
         true,
         AtEnd::Stays,
         {QStringLiteral("unit"), QStringLiteral("imei"), secrets},
         {QStringLiteral("csv"), QStringLiteral("json")},
         QStringLiteral("record FILE"),
         QStringLiteral("print a station's record, one line per attempt: --format csv (default) or json (JSON "
                        "lines); --unit or --imei picks one unit's attempts"),
         &C::Record},
    };
    return table;
}

// Linear search that returns the first entry with the exact name, or nullptr for an unknown
// command.
const CliCommands::Command* CliCommands::Find(const QString& name)
{
    for (const Command& command : Table())
        if (command.name == name)
            return &command;
    return nullptr;
}

CliCommands::CliCommands(const CliOptions& options, CliOutput& output, CliSession* device, const QByteArray& fileBytes,
                         const QString& code)
    : m_options(options), m_out(output), m_device(device), m_fileBytes(fileBytes), m_code(code)
{
}

int CliCommands::Ports()
{
    // One scan of the serial devices serves every COMn; each is tried as a command would: a
    // port that opens is usable.
    const QStringList devices = SerialLink::SerialDevices();
    QStringList paths;
    // One scan of the serial devices is resolved for each of COM1 to COM9, so nine paths go to
    // ListPorts.
    for (int n = 1; n <= 9; ++n)
        paths << SerialLink::ResolvePort(n, devices);
    // Opens the port by number with the configuration-port settings and closes it at once. An
    // empty string means it opened, otherwise the error text is the reason.
    const auto tryOpen = [](int n, const QString&) {
        SerialLink link;
        link.Configure(quint16(n), LineSettings::ConfigurationPort());
        const auto opened = link.Open();
        link.Close();
        return opened ? QString() : opened.error();
    };
    for (const PortReport& port : ListPorts(paths, HostSystemFacts(), tryOpen)) {
        // Tab-separated columns, with "-" for an empty path or adapter. The reason column is
        // appended only when there is one.
        QString line = QStringLiteral("COM%1\t%2\t%3\t%4")
                           .arg(port.portNumber)
                           .arg(port.path.isEmpty() ? QStringLiteral("-") : CliFormat::Escaped(port.path), port.verdict,
                                port.adapter.isEmpty() ? QStringLiteral("-") : CliFormat::Escaped(port.adapter));
        if (!port.why.isEmpty())
            line += QStringLiteral("\t") + CliFormat::Escaped(port.why);
        m_out.Out(line + QLatin1Char('\n'));
    }
    return kExitDone;
}

int CliCommands::Read()
{
    const ParamValues& device = m_device->Device();
    // JSON is printed straight from the values, so a value that a settings file cannot hold still
    // shows there.
    if (m_options.format == QLatin1String("json")) {
        m_out.Out(CliFormat::Json(device, m_options.showSecrets));
        return kExitDone;
    }
    // The window's settings file, which apply takes back (a masked password excepted).
    const SettingsExport::Built built = SettingsExport::Build(m_options.showSecrets ? device : Masked(device),
                                                              FileStamp(), AppInfo::kInfo.webAddress);
    // A value the ini form could not give back fails the command instead of printing a file that
    // apply would read differently.
    if (built.unsavable)
        return m_out.Fail(kExitOutput, UnsavableText(*built.unsavable) + QStringLiteral("; --format json shows it"));
    // On a terminal, the GBK bytes are decoded and CR LF becomes LF. Otherwise the exact file
    // bytes go out, so a redirect produces a file apply can take.
    if (m_out.StdoutIsTerminal())
        m_out.Out(Gbk::Decode(built.bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else
        m_out.OutBytes(built.bytes);
    return kExitDone;
}

int CliCommands::Diff()
{
    const ParamValues& device = m_device->Device();
    // wanted starts as the device's values, so only what the file holds can differ.
    ParamValues wanted = device;
    ParamFill fill(wanted);
    if (!ImportSettingsText(m_fileBytes, fill))
        return m_out.Fail(kExitUsage,
                          QStringLiteral("%1 cannot be read as a settings file").arg(m_options.operands.value(0)));
    const QList<ParamKey> keys = ParamValues::Differences(device, wanted);
    for (ParamKey key : keys) {
        // Tab-separated columns of the settings file's text forms: a tab or line end inside a
        // value is escaped.
        m_out.Out(QStringLiteral("%1\t%2\t%3\n")
                      .arg(QLatin1String(DeviceParams::Info(key).name),
                           CliFormat::Shown(device, key, m_options.showSecrets),
                           CliFormat::Shown(wanted, key, m_options.showSecrets)));
    }
    // Any difference gives kExitDifferent, so scripts can test the exit code without reading the
    // output.
    return keys.isEmpty() ? kExitDone : kExitDifferent;
}

int CliCommands::Apply()
{
    // No own values are passed, so the file alone decides the wanted values.
    return CliApply(m_options, m_out, *m_device, {m_fileBytes, m_options.operands.value(0), {}}).Run();
}

int CliCommands::Version()
{
    m_out.Out(CliFormat::Escaped(m_device->Version()) + QLatin1Char('\n'));
    return kExitDone;
}

int CliCommands::Status()
{
    DeviceStatus status;
    // A failed status read returns its code before anything is printed. The version line comes
    // from the session, not from this read.
    if (const int r = m_device->ReadStatus(&status))
        return r;
    m_out.Out(QStringLiteral("signal=%1\ntemperature=%2℃\nvoltage=%3V\nimei=%4\nversion=%5\n")
                  .arg(CliFormat::Escaped(status.SignalQuality()), CliFormat::Escaped(status.temperature),
                       CliFormat::Escaped(status.voltage), CliFormat::Escaped(status.imei),
                       CliFormat::Escaped(m_device->Version())));
    return kExitDone;
}

int CliCommands::Test()
{
    m_out.Step(QStringLiteral("running the network test"));
    // Holds the last step that was not itself a failure, to explain a failed verdict.
    std::optional<TestStep> last;
    m_device->Mark();
    m_device->Session().SendCommand(CommandSet::BuildCommand("TEST"));
    const int r = m_device->Await(
        [&](const SessionEvent& event) -> std::optional<int> {
            if (const auto* progress = std::get_if<Ev::TestProgress>(&event)) {
                // The step that failed says why; the failure's own step only says that it did.
                if (progress->step != TestStep::TestFailed && progress->step != TestStep::TestFailedAfterConnect)
                    last = progress->step;
                m_out.Step(QStringLiteral("test: ") + CliFormat::TestStepText(progress->step));
            } else if (const auto* verdict = std::get_if<Ev::TestVerdict>(&event)) {
                // Only a verdict ends the wait. Progress events keep it going until the 180-second
                // limit.
                return verdict->passed ? kExitDone : kExitTestFailed;
            }
            return std::nullopt;
        },
        kTestLimitMs, QStringLiteral("the network test gave no verdict"));
    // The "failed" line goes to standard output before the error, so the output and the exit code
    // agree.
    if (r == kExitTestFailed) {
        m_out.Out(QStringLiteral("failed\n"));
        return m_out.Fail(kExitTestFailed,
                          QStringLiteral("the network test failed: ")
                              + (last ? CliFormat::TestStepText(*last) : QStringLiteral("no step")));
    }
    // A timeout or any other stop is passed on unchanged, and neither "passed" nor "failed" is
    // printed.
    if (r)
        return r;
    m_out.Out(QStringLiteral("passed\n"));
    return kExitDone;
}

int CliCommands::Reset()
{
    m_out.Step(QStringLiteral("restoring the factory parameters"));
    DeviceSession& session = m_device->Session();
    // The reply buffer is emptied before RESET is sent. ReadParams then overwrites the session's
    // Device() with what the device reports.
    session.ClearReplyBuffer();
    m_device->Mark();
    session.SendCommand(CommandSet::BuildCommand("RESET"));
    if (const int r = m_device->ReadParams(&m_device->Device()))
        return r;
    m_out.Step(QStringLiteral("factory parameters restored; they are stored by the next save (apply); the device "
                              "stays in configuration mode"));
    return kExitDone;
}

int CliCommands::Backup()
{
    const QString path = m_options.operands.value(0);
    // Unlike Read, the backup is built from the unmasked values, so the passwords are kept in the
    // file.
    const SettingsExport::Built built
        = SettingsExport::Build(m_device->Device(), FileStamp(), AppInfo::kInfo.webAddress);
    // A value the file form cannot carry stops the backup before anything is written.
    if (built.unsavable)
        return m_out.Fail(kExitOutput,
                          QStringLiteral("cannot back up to %1: %2").arg(path, UnsavableText(*built.unsavable)));
    const Result<SettingsExport::WriteFailure> written = SettingsExport::Write(path, built.bytes);
    if (!written) {
        switch (written.kind()) {
        case SettingsExport::WriteFailure::NotRegularFile:
            return m_out.Fail(kExitOutput,
                              QStringLiteral("cannot back up to %1: not a regular file (a device, FIFO, "
                                             "folder or symbolic link); the backup never replaces one")
                                  .arg(path));
        // CannotWrite falls through to the general message that carries the error text.
        case SettingsExport::WriteFailure::CannotWrite: break;
        }
        return m_out.Fail(kExitOutput, QStringLiteral("cannot back up to %1: %2").arg(path, written.error()));
    }
    m_out.Step(QStringLiteral("parameters written to %1").arg(QDir::toNativeSeparators(path)));
    return kExitDone;
}

// Does nothing itself and succeeds. Its table entry, AtEnd::Leaves, is what marks the session as
// leaving.
int CliCommands::Quit()
{
    // Leaving configuration mode is what every command that only reads does at its end.
    return kExitDone;
}

// The station takes m_code and runs its own ports and units, without this object's session.
int CliCommands::Station() { return CliStation(m_options, m_out, m_code).Run(); }

// Reads the record file alone, with no device session.
int CliCommands::Record() { return CliRecord(m_options, m_out).Run(); }
