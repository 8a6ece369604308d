#include "CliTool.h"

#include "AppInfo.h"
#include "CliCommands.h"
#include "CliExit.h"
#include "CliFormat.h"
#include "CliSession.h"
#include "CodeFile.h"
#include "CommandSet.h"
#include "ExportSettings.h"
#include "SettingsFileCheck.h"
#include "UnixSignalWatcher.h"

#include <csignal>

namespace {

// The port each message names: a command on one device names it; ports, record and a
// station (whose ports report through its view) name none.
QString NamedPort(const CliOptions& options)
{
    const CliCommands::Command* command = CliCommands::Find(options.command);
    return command && command->kind == CliCommands::Kind::Device ? options.port : QString();
}

}  // namespace

CliTool::CliTool(CliOptions options)
    : m_options(std::move(options)),
      m_out(
          {NamedPort(m_options), m_options.quiet, m_options.verbose, m_options.showSecrets, m_options.stdoutClosed, {}})
{
}

CliTool::~CliTool() = default;

int CliTool::Run()
{
    int code = RunCommand();
    // The session goes before the output: the device is left as found first, and a port that
    // was open is closed (its lock released) before a slow reader of standard output.
    m_device.reset();
    return m_out.WriteOutput(code, kExitOutput, kExitSignal);
}

int CliTool::RunCommand()
{
    const CliCommands::Command* command = CliCommands::Find(m_options.command);
    if (!command)
        return m_out.Fail(kExitUsage, QStringLiteral("unknown command '%1'").arg(m_options.command));
    const QString& c = command->name;
    if (command->takesFile != (m_options.operands.size() == 1)
        || (!command->takesFile && !m_options.operands.isEmpty()))
        return m_out.Fail(kExitUsage,
                          command->takesFile ? QStringLiteral("%1 takes one FILE").arg(c)
                                             : QStringLiteral("%1 takes no FILE").arg(c));
    if (command->kind == CliCommands::Kind::Local)
        return CliCommands(m_options, m_out, nullptr, QByteArray()).Run(*command);
    if (command->kind == CliCommands::Kind::Line) {
        // The station opens its ports itself, after its files; the code is read first.
        if (const int r = ReadCode())
            return r;
        return CliCommands(m_options, m_out, nullptr, QByteArray(), m_code).Run(*command);
    }

    // Everything the command needs from files is read and checked before the port is
    // touched: an unusable file sends nothing, and a file cannot change under the command.
    if (c == QLatin1String("diff") || c == QLatin1String("apply")) {
        if (const int r = ReadSettingsFile(m_out, m_options.operands.value(0), &m_fileBytes))
            return r;
    }
    if (c == QLatin1String("backup")) {
        const QString target = m_options.operands.first();
        if (target == QLatin1String("-"))
            return m_out.Fail(kExitUsage,
                              QStringLiteral("backup writes a file; read --format ini writes standard output"));
        if (!SettingsExport::IsReplaceable(target))
            return m_out.Fail(kExitOutput,
                              QStringLiteral("%1 is not a regular file (a device, FIFO, folder or symbolic link); "
                                             "the backup never replaces one")
                                  .arg(target));
    }
    if (const int r = ReadCode())
        return r;

    m_device = std::make_unique<CliSession>(m_out);
    CliSession& device = *m_device;
    if (const int r = device.OpenPort(m_options.port))
        return r;
    // From here on a signal stops the command cleanly and says what was left; a second one
    // ends the program at once. The watcher's pipe is made only now: main has put /dev/null on
    // any standard stream that was closed, so it cannot take descriptor 1 or 2.
    UnixSignalWatcher watcher;
    const int watched[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : watched)
        watcher.Watch(s);
    QObject::connect(&watcher, &UnixSignalWatcher::Raised, &device, [&](int signal) {
        for (int s : watched)
            UnixSignalWatcher::Restore(s);
        device.OnSignal(signal);
    });
    int r = device.EnterConfigurationMode(m_options.now, m_options.waitSeconds);
    if (!r)
        r = device.LogIn(m_code);
    if (!r)
        r = device.ReadParams(&device.Device());
    if (!r)
        r = CliCommands(m_options, m_out, &device, m_fileBytes).Run(*command);
    // A command that only read leaves the device as it was found: back at work.
    const bool loggedIn = device.LoggedIn();
    using AtEnd = CliCommands::AtEnd;
    const bool onlyReads
        = command->atEnd == AtEnd::LeavesUnlessStay || (c == QLatin1String("apply") && m_options.dryRun);
    if (loggedIn && ((onlyReads && !m_options.stay) || command->atEnd == AtEnd::Leaves))
        device.LeaveConfigurationMode();
    else if (device.Signal() && !device.LoginSent())
        m_out.Say(QStringLiteral("the security code was not sent"));
    else if (device.Signal() && loggedIn && c != QLatin1String("apply"))  // apply says what it left
        m_out.Say(QStringLiteral("the device is still in configuration mode"));
    // The device is left; a signal while the result is written ends the program as usual.
    for (int s : watched)
        UnixSignalWatcher::Restore(s);
    return r;
}

int CliTool::ReadSettingsFile(CliOutput& out, const QString& path, QByteArray* bytes)
{
    const QString shown = SettingsFileCheck::ShownName(path);
    if (const Result<> read = SettingsFileCheck::ReadFile(path, *bytes); !read)
        return out.Fail(kExitUsage, read.error());
    const SettingsFileCheck::Report report = SettingsFileCheck::Check(*bytes, CliFormat::kMask.toLatin1());
    for (const QString& warning : report.warnings)
        out.Say(QStringLiteral("%1: %2").arg(shown, warning));
    if (!report.error.isEmpty())
        return out.Fail(kExitUsage, QStringLiteral("%1: %2").arg(shown, report.error));
    return kExitDone;
}

int CliTool::ReadCode()
{
    if (m_options.codeFile.isEmpty()) {
        m_code = AppInfo::DefaultSecurityCode();
    } else {
        CodeFile::Code code;
        if (const Result<CodeFile::Failure> read = CodeFile::Read(m_options.codeFile, code); !read)
            return m_out.Fail(kExitUsage, read.error());
        if (!code.warning.isEmpty())
            m_out.Say(QStringLiteral("warning: ") + code.warning);
        m_code = code.code;
    }
    if (!CommandSet::BuildSetCommand("LOGIN", m_code))
        return m_out.Fail(
            kExitUsage,
            QStringLiteral("the security code cannot be sent (a line break, or a character without a GBK form)"));
    return kExitDone;
}
