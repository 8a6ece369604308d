// wirecfg-cli: configures a GPRS DTU over its configuration port without a window.
#include "CliExit.h"
#include "CliOptions.h"
#include "CliTool.h"
#include "ProgramVersion.h"

#include <QCoreApplication>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int UsageError(const QString& text)
{
    fprintf(stderr, "wirecfg-cli: %s\nTry 'wirecfg-cli --help'.\n", text.toUtf8().constData());
    return kExitUsage;
}

// Whether standard output was closed at start. A closed standard stream gets /dev/null, so
// that no descriptor opened later (the serial port) becomes 0, 1 or 2: the results would
// otherwise be written into the device.
bool GuardStandardStreams()
{
    bool stdoutClosed = false;
#ifdef Q_OS_UNIX
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    // A reader that went away (| head -1) is a write error reported like any other, after
    // the device was left as found, not a silent death in the middle of a command.
    ::signal(SIGPIPE, SIG_IGN);
    // A file past the file-size limit (a station's record) is a write error, reported and
    // recorded as a full disk would be, not the end of the program between two writes.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
    return stdoutClosed;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool stdoutClosed = GuardStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wirecfg-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));

    CliCommandLine::Parsed parsed = CliCommandLine::Parse(QCoreApplication::arguments());
    switch (parsed.kind) {
    case CliCommandLine::Parsed::Kind::UsageError: return UsageError(parsed.text);
    case CliCommandLine::Parsed::Kind::Help:
    case CliCommandLine::Parsed::Kind::Version: {
        QByteArray text = parsed.text.toUtf8();
        if (!text.endsWith('\n'))
            text += '\n';
        if (stdoutClosed || fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
            || fflush(stdout) != 0) {
            fprintf(stderr, "wirecfg-cli: cannot write to standard output\n");
            return kExitOutput;
        }
        return kExitDone;
    }
    case CliCommandLine::Parsed::Kind::Run: break;
    }
    parsed.options.stdoutClosed = stdoutClosed;
    CliTool tool(parsed.options);
    return tool.Run();
}
