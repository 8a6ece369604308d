#pragma once
// The session log: one UTF-8 text line per event of the server (start, stop, join, leave, every
// received block and every send), each starting with an ISO 8601 time with milliseconds. It goes
// to a file and, for the headless server, to standard output; each destination has its own
// LogWriter, so a slow or broken one never holds the server or the other destination up. The
// log holds device traffic: the file is opened under LogFileOpener's rules (mode 0600, no
// symbolic link, owned by the user).
//
// A file that cannot be written is either closed at once with WriteFailed (the window, whose
// box goes off) or kept and tried again (the headless server, which runs for days): the lines
// written once it works again begin with a "lost" line that counts those that were dropped.
#include "Clock.h"
#include "LogWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class GbkLogText;

class SessionLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushDelayMs = LogWriter::kFlushDelayMs;
    enum class FailurePolicy { CloseOnFailure, KeepTrying };
    // What a received block's line holds after its length: the quoted text and the hex bytes
    // (Both, the window's log), or only one of them. A log kept for days with the text alone
    // is a quarter of the size.
    enum class Format { Both, Text, Hex };

    explicit SessionLog(QObject* parent = nullptr);
    ~SessionLog() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetFailurePolicy(FailurePolicy policy) { m_policy = policy; }
    void SetFormat(Format format) { m_format = format; }
    Format GetFormat() const { return m_format; }
    // "both", "text" or "hex" as a format, or nothing.
    static std::optional<Format> FormatFromName(const QString& name);

    // Opens path for appending (see LogFileOpener). False with the reason in error when it
    // cannot be opened; an open file is closed first.
    bool Open(const QString& path, QString* error = nullptr);
    // Opens the file again under the same path (after logrotate moved it away): lines still
    // waiting go to the old file, later ones to the new. On failure the old file stays in use.
    bool Reopen(QString* error = nullptr);
    // Also writes every line to an open descriptor (standard output), named name in messages;
    // without timestamps the lines start with the event (the journal stamps them itself).
    bool AddStream(int descriptor, const QString& name, bool timestamps, QString* error = nullptr);
    // Flushes and closes every destination; nothing is written afterwards until the next Open.
    void Close();
    // Some destination takes lines.
    bool IsOpen() const;
    bool IsFileOpen() const { return m_file && m_file->IsOpen(); }
    // Lines dropped by each destination so far.
    quint64 FileLinesDropped() const { return m_file ? m_file->DroppedLines() : 0; }
    quint64 StreamLinesDropped() const { return m_stream ? m_stream->DroppedLines() : 0; }
    QString Path() const { return m_path; }

    // ~/hostbench-logs, and the file name for a log begun at start: 2026-12-13_05-18-09.log.
    static QString DefaultFolder();
    static QString FileNameFor(const QDateTime& start);
    // The path of the log begun at start in folder; a log begun in the same second is appended to.
    static QString PathIn(const QString& folder, const QDateTime& start);
    // ISO 8601 with milliseconds and the offset from UTC ("Z" for UTC).
    static QString Timestamp(const QDateTime& time);
    // text in double quotes as UTF-8, with \\, \", \r, \n, \t and other control characters escaped, so
    // an event stays on one line.
    static QByteArray QuoteUtf8(const QString& text);
    // The same, appended to out.
    static void AppendQuotedUtf8(QByteArray& out, QStringView text);

    void ServerStarted(const QString& protocol, const QString& address, int port);
    void ServerStopped(const QString& protocol, const QString& address, int port);
    void ClientJoined(const QString& identity);
    void ClientLeft(const QString& identity);
    // A received block: its length, then the text as it is shown and its bytes in hex (as the
    // format says; shown is not looked at for Hex).
    void Received(const QString& identity, const QByteArray& bytes, const QString& shown);
    // The same line, its text made from the bytes by the client's own GbkLogText.
    void Received(const QString& identity, const QByteArray& bytes, GbkLogText& text);
    void Sent(const QString& identity, const QByteArray& bytes);

    // Writes waiting lines now. False with "destination: reason" in error when a destination
    // could not take them.
    bool Flush(QString* error = nullptr);

Q_SIGNALS:
    // CloseOnFailure: the file could not be written and is closed; reason is the system's text.
    void WriteFailed(const QString& reason);
    // KeepTrying, or any stream: a destination stopped taking lines (reason: the system's
    // text); it is tried again.
    void DestinationTrouble(const QString& destination, const QString& reason);
    // It takes lines again; lost lines were dropped meanwhile (and recorded in it).
    void DestinationRecovered(const QString& destination, quint64 lost);
    // A stream whose reader went away for good; it is closed.
    void DestinationGone(const QString& destination, const QString& reason);
    // Close could not write count lines to the destination (reason: the last failure's text).
    void LinesNotWritten(const QString& destination, quint64 count, const QString& reason);

private:
    // Begins a recv line up to the text column.
    QByteArray& BeginReceived(const QString& identity, const QByteArray& bytes);
    // Ends a recv line with the hex column when the format has it.
    void EndReceived(const QByteArray& bytes);
    void Write(const QString& event);
    void Write(QByteArrayView event);
    // The line of an event is built in place: BeginLine starts it with the time stamp and
    // returns it for the event's text, EndLine ends it and hands it to every destination. The
    // buffer keeps its capacity, so a line costs no allocation.
    QByteArray& BeginLine();
    void EndLine();
    QByteArray Stamp();
    LogWriter* MakeWriter(const QString& name, bool timestamps);
    // Closes a destination; it is destroyed once control has left its own signals.
    void Retire(LogWriter*& writer);
    // bytes as upper-case hex pairs separated by single spaces.
    static void AppendHex(QByteArray& out, const QByteArray& bytes);

    FailurePolicy m_policy = FailurePolicy::CloseOnFailure;
    Format m_format = Format::Both;
    // Children of this log.
    LogWriter* m_file = nullptr;
    LogWriter* m_stream = nullptr;
    bool m_streamTimestamps = true;
    QString m_path;
    Clock m_clock = SystemClock;
    QByteArray m_stamp;
    QByteArray m_line;
    qsizetype m_lineStampSize = 0;
    qint64 m_stampMs = 0;
    int m_stampOffset = 0;
};
