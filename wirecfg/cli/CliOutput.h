#pragma once
// What wirecfg-cli writes: results for standard output, kept until the end (after the device
// was left as it was found); steps, warnings and errors on standard error, each line naming
// the port; a progress bar on a terminal; the verbose log of every line sent and received.
// A station's port hands its messages to a sink instead: the station shows them per port.
#include <QByteArray>
#include <QString>
#include <functional>

class CliOutput {
public:
    // A message for a sink, in place of standard error.
    struct Message {
        enum class Kind { Step, Say, Fail, Progress };
        Kind kind;
        QString text;  // Progress: its label
        int code = 0;  // Fail: the exit code
        int done = 0;  // Progress
        int total = 0;
    };
    using Sink = std::function<void(const Message&)>;

    struct Settings {
        QString port;  // named on each line of standard error; empty: not named
        bool quiet = false;  // no steps
        bool verbose = false;  // the log of lines; no progress bar
        bool showSecrets = false;  // the log shows passwords and the security code
        bool stdoutClosed = false;  // standard output was closed when the program started
        Sink sink;  // set: steps, messages, failures and progress go here, not to standard error
    };
    explicit CliOutput(Settings settings);

    // A failure: its message, and code returned.
    int Fail(int code, const QString& text);
    // A progress message (not with -q).
    void Step(const QString& text);
    // A message that -q does not hide: a warning, or what the user must do.
    void Say(const QString& text);

    // Results for standard output.
    void Out(const QString& text);
    void OutBytes(const QByteArray& bytes);
    // Writes the results; code, or the output failure's code when they cannot be written.
    int WriteOutput(int code, int outputFailure, int signalBase);
    bool StdoutIsTerminal() const;

    // A bar redrawn in place on a terminal.
    void Progress(const QString& label, int done, int total);
    void EndProgress();

    // The verbose log: a line written, bytes received (logged by whole lines, so a password
    // split across two reads is masked all the same; flush logs the rest).
    void LogSent(const QByteArray& line);
    void LogReceived(const QByteArray& bytes, bool flush = false);

private:
    QString Prefix() const;

    Settings m_settings;
    QByteArray m_out;  // standard output, written at the end
    QByteArray m_received;  // verbose log: received bytes up to the end of a line
    bool m_progressShown = false;
    bool m_stderrIsTerminal = false;
};
