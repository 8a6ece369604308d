#pragma once
// The session log: one UTF-8 text line per event of the server (start, stop, join, leave, every
// received block and every send), each starting with an ISO 8601 time with milliseconds.
// Lines are buffered and reach the file within kFlushDelayMs; a failed write closes the log and
// raises WriteFailed with the system's reason. The log holds device traffic, so a file it
// creates is readable by its owner only.
#include "Clock.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

class SessionLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushDelayMs = 250;

    explicit SessionLog(QObject* parent = nullptr);
    ~SessionLog() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Opens path for appending, creating it with mode 0600 (and its folder with 0700). False
    // with the reason in error when it cannot be opened; an open log is closed first.
    bool Open(const QString& path, QString* error = nullptr);
    // Writes to an already open descriptor (standard output for the headless server).
    bool OpenDescriptor(int descriptor, QString* error = nullptr);
    // Also writes every line to an open descriptor (standard output beside the file), so each
    // line is made once.
    bool CopyToDescriptor(int descriptor, QString* error = nullptr);
    // Flushes and closes; nothing is written afterwards until the next Open.
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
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

    void ServerStarted(const QString& protocol, const QString& address, int port);
    void ServerStopped(const QString& protocol, const QString& address, int port);
    void ClientJoined(const QString& identity);
    void ClientLeft(const QString& identity);
    // A received block: its length, the text as it is shown and its bytes in hex.
    void Received(const QString& identity, const QByteArray& bytes, const QString& shown);
    void Sent(const QString& identity, const QByteArray& bytes);

    // Writes buffered lines now. False (and the log closed) when the write failed.
    bool Flush();

Q_SIGNALS:
    // The log could not be written and is closed; reason is the system's text.
    void WriteFailed(const QString& reason);

private:
    void Write(const QString& event);
    void Write(const QByteArray& event);
    // bytes as upper-case hex pairs separated by single spaces.
    static void AppendHex(QByteArray& out, const QByteArray& bytes);
    void Fail();

    QFile m_file;
    QFile m_copy;
    QString m_path;
    QTimer m_flushTimer;
    Clock m_clock = SystemClock;
    QByteArray m_stamp;
    qint64 m_stampMs = 0;
    int m_stampOffset = 0;
};
