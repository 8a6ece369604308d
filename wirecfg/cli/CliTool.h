#pragma once
// wirecfg-cli's commands over the device session: open the port (for this process alone),
// wait for configuration mode, log in, read the parameters, then read, diff, apply, back up,
// test, report the status or version, or reset.
#include "CliView.h"
#include "DeviceSession.h"
#include "MemoryParamStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Exit codes, as --help and the manual page list them.
enum CliExit : int {
    kExitDone = 0,  // done; no difference
    kExitUsage = 1,  // usage error or invalid settings file
    kExitPort = 2,  // the port cannot be opened (or is busy), or went away
    kExitDifferent = 3,  // diff found differences
    kExitRefused = 4,  // the device refused, or left configuration mode
    kExitTimedOut = 5,  // no configuration mode within --wait, or no reply within 10 s
    kExitMismatch = 6,  // the verify read-back differs from the file; nothing saved
    kExitTestFailed = 7,  // the network test failed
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
    QString format = QStringLiteral("ini");
    QString codeFile;
};

class CliTool : public QObject {
    Q_OBJECT
public:
    explicit CliTool(CliOptions options, QObject* parent = nullptr);
    ~CliTool() override;

    int Run();

    // The usage text of --help.
    static QString Usage();

private:
    int Ports();
    // Refuses (exit 1, naming the parameter) a file that is not a settings file of this
    // device or holds a value the pages would refuse.
    int CheckFile();
    int OpenPort();
    int LogIn();
    int ReadParams(MemoryParamStore* into);
    int CmdRead();
    int CmdStatus();
    int CmdVersion();
    int CmdTest();
    int CmdReset();
    int CmdBackup();
    int CmdDiff();
    int CmdApply();

    // Runs the event loop until done() holds (0), a failure shows (its exit code, the message
    // printed), or limitMs pass (kExitTimedOut with timeoutText). A "+LOGIN OUT" fails the
    // wait unless logoutEnds is false.
    int Await(const std::function<bool()>& done, int limitMs, const QString& timeoutText, bool logoutEnds = true);
    std::optional<int> Failure(bool logoutEnds);
    QString Prefix() const;
    int Fail(int code, const QString& text);
    void Step(const QString& text);
    void Out(const QString& text);
    void Progress(const QString& label, int done, int total);
    void EndProgress();

    CliOptions m_options;
    CliView m_view;
    DeviceSession* m_session;
    MemoryParamStore m_device;
    bool m_progressShown = false;
    bool m_stderrIsTerminal = false;

    // What the session reported; a wait compares with what it had seen before.
    int m_batches = 0;
    int m_logoutsSeen = 0;
    int m_noticesSeen = 0;
    bool m_commandTimedOut = false;
    QString m_portLost;
    QString m_writeError;
    int m_readLines = 0;  // read-back lines received, for the progress bar
};
