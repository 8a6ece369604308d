#pragma once
// wirecfg-cli's commands over the device session: read what they need before the port is
// touched (the settings file, the security code), open the port (for this process alone),
// make sure the device is in configuration mode, log in, read the parameters, then read,
// diff, apply, back up, test, report the status or version, reset or quit, and leave the
// device as it was found.
#include "CliView.h"
#include "DeviceSession.h"
#include "ParamValues.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Exit codes, as --help and the manual page list them.
enum CliExit : int {
    kExitDone = 0,  // done; no difference
    kExitUsage = 1,  // usage error, or an invalid settings file or code file
    kExitPort = 2,  // the port cannot be opened (or is busy, or is no serial port), or went away
    kExitDifferent = 3,  // diff found differences
    kExitRefused = 4,  // the device refused, or left configuration mode
    kExitTimedOut = 5,  // no configuration mode within --wait, or no reply in time
    kExitMismatch = 6,  // the verify read-back differs from the file; nothing saved
    kExitTestFailed = 7,  // the network test failed
    kExitOutput = 8,  // the result could not be written (the backup file or standard output)
    kExitSignal = 128,  // plus the signal's number: stopped by SIGINT, SIGTERM or SIGHUP
};

struct CliOptions {
    QString command;
    QStringList operands;  // the settings file of diff, apply and backup
    QString port;  // COMn or a device path
    int waitSeconds = 60;
    bool now = false;
    bool quiet = false;
    bool verbose = false;
    bool showSecrets = false;
    bool noSave = false;
    bool dryRun = false;
    bool stay = false;
    QString format = QStringLiteral("ini");
    QString codeFile;
    bool stdoutClosed = false;  // standard output was closed when the program started
};

class CliTool : public QObject {
    Q_OBJECT
public:
    explicit CliTool(CliOptions options, QObject* parent = nullptr);
    ~CliTool() override;

    int Run();

    // The usage text of --help.
    static QString Usage();
    // Which commands an option applies to: a text for the usage error when it does not apply
    // to options.command, else empty.
    static QString OptionMisuse(const CliOptions& options, const QStringList& optionsGiven);

Q_SIGNALS:
    // SIGINT, SIGTERM or SIGHUP came in: the running wait or sequence ends.
    void Interrupted();

private:
    int RunCommand();
    int Ports();
    // Reads the settings file (a path, or - for standard input) once and checks it before the
    // port is touched: exit 1, naming the line and the parameter, for a file that is not a
    // settings file of this device or holds a value the pages would refuse.
    int ReadSettingsFile();
    int ReadCode();
    int OpenPort();
    // Makes sure the device is in configuration mode before the code goes out: its
    // "+LOGIN IN" (the key held), or with --now its answer to a login without a code.
    int EnterConfigurationMode();
    int LogIn();
    int ReadParams(ParamValues* into);
    int CmdRead();
    int CmdStatus();
    int CmdVersion();
    int CmdTest();
    int CmdReset();
    int CmdBackup();
    int CmdDiff();
    int CmdApply();
    // Whether the command only reads: it leaves configuration mode at its end unless --stay.
    bool LeavesConfigurationMode() const;
    // Sends the quit line and waits a little for the device's "+LOGIN OUT".
    void LeaveConfigurationMode();

    // Runs the event loop until done() holds (0), a failure shows (its exit code, the message
    // printed), or limitMs pass (kExitTimedOut with timeoutText). A "+LOGIN OUT" fails the
    // wait unless logoutEnds is false.
    int Await(const std::function<bool()>& done, int limitMs, const QString& timeoutText, bool logoutEnds = true);
    std::optional<int> Failure(bool logoutEnds);
    QString Prefix() const;
    int Fail(int code, const QString& text);
    void Step(const QString& text);
    // A message that -q does not hide: a warning, or what the user must do.
    void Say(const QString& text);
    // Results for standard output, written at the end (after the device was left as found).
    void Out(const QString& text);
    void OutBytes(const QByteArray& bytes);
    int WriteOutput(int code);
    void Progress(const QString& label, int done, int total);
    void EndProgress();
    void LogReceived(const QByteArray& bytes, bool flush);
    void OnSignal(int signal);

    CliOptions m_options;
    CliView m_view;
    DeviceSession* m_session;
    ParamValues m_device;
    QByteArray m_fileBytes;  // the settings file, read once
    QString m_code;  // the security code, read before the port is opened
    QByteArray m_out;  // standard output, written at the end
    QByteArray m_received;  // verbose log: received bytes up to the end of a line
    bool m_progressShown = false;
    bool m_stderrIsTerminal = false;
    bool m_loginSent = false;
    int m_signal = 0;  // the signal that stops the command
    bool m_signalReported = false;

    // What the session reported; a wait compares with what it had seen before.
    int m_batches = 0;
    int m_logoutsSeen = 0;
    int m_noticesSeen = 0;
    bool m_commandTimedOut = false;
    bool m_refusalAnswers = false;  // "+LOGIN:NG" answers the probe: no failure
    QString m_portLost;
    QString m_writeError;
    int m_readLines = 0;  // read-back lines received, for the progress bar
};
