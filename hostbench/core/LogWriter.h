#pragma once
// Writes whole text lines to one descriptor (a log file, standard output or standard error)
// without ever making its caller wait: lines are gathered and written within kFlushDelayMs; a
// reader that does not keep up (a pipe nobody reads, a stopped terminal) or a failing write (a
// full disk) holds at most kMaxPendingBytes back, and lines beyond that are dropped and
// counted. A failed write is tried again every kRetryIntervalMs; once lines are written again,
// a line made by the lost-line maker records how many were lost and why. A reader that went
// away for good (a closed pipe) ends the writer. A regular file never ends on a cut line: a
// write the disk cut short is taken back to the last whole line.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QSocketNotifier;

class LogWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushDelayMs = 250;
    static constexpr int kRetryIntervalMs = 2000;
    static constexpr qsizetype kMaxPendingBytes = 1024 * 1024;
    // A batch this large is written at once instead of at the flush delay.
    static constexpr qsizetype kWriteNowBytes = 64 * 1024;

    // Makes the line (ending in "\n") that records count lost lines and the system's reason.
    using LostLineMaker = std::function<QByteArray(quint64 count, const QString& reason)>;

    // name: how messages name the destination ("standard output", a path).
    explicit LogWriter(QString name, QObject* parent = nullptr);
    ~LogWriter() override;

    // Writes to descriptor; when owned, Close closes it. A pipe, FIFO or terminal is written
    // through a non-blocking description of its own (opened again through /proc/self/fd), so
    // the shell that shares the descriptor does not see its flags change (without /proc the
    // shared one is made non-blocking until the writer lets it go); a socket (the journal's
    // stream) is written with MSG_DONTWAIT. False with the reason when descriptor is not open.
    bool Attach(int descriptor, bool owned, QString* error = nullptr);
    // Writes to descriptor from now on (a log file opened again after logrotate moved it). Lines
    // still waiting go to the old descriptor first when it takes them, else to the new one.
    void Replace(int descriptor, bool owned);
    // One whole line, ending in "\n".
    void Append(QByteArrayView line);
    // Writes what waits now. False when a write failed (the lines wait for the retry) or the
    // destination is gone.
    bool Flush();
    // Flushes once more and lets the descriptor go. Returns how many lines were never written
    // (still waiting, or dropped and not yet recorded).
    quint64 Close();

    void SetLostLineMaker(LostLineMaker maker) { m_lostLine = std::move(maker); }
    bool IsOpen() const { return m_fd >= 0; }
    // A write failed and has not succeeded since.
    bool InTrouble() const { return m_trouble; }
    const QString& Name() const { return m_name; }
    // The system's text of the last failed or blocked write.
    const QString& LastError() const { return m_lastError; }
    // Lines dropped since the writer was attached.
    quint64 DroppedLines() const { return m_droppedTotal; }

Q_SIGNALS:
    // Writes began to fail; lines wait and are tried again. Raised once per episode.
    void Trouble(const QString& reason);
    // Writes succeed again after Trouble; lost lines were dropped meanwhile.
    void Recovered(quint64 lost);
    // The destination can never be written again (its reader closed the pipe); the writer is
    // closed and takes no more lines.
    void Gone(const QString& reason);

private:
    enum class Outcome { Done, WouldBlock, Failed, Gone };
    Outcome WritePending();
    qint64 WriteSome(const char* data, qint64 size);
    void Settle(Outcome outcome);
    // Puts the lost-line record in the queue and counts the lost lines as reported.
    void QueueLostLine();
    void ScheduleFlush();
    void ReleaseDescriptor();
    qsizetype PendingSize() const { return m_pending.size() - m_head; }

    QString m_name;
    int m_fd = -1;
    bool m_owned = false;
    bool m_isSocket = false;
    bool m_isRegular = false;
    // The file status flags to put back on a shared descriptor made non-blocking, or -1.
    int m_restoreFlags = -1;
    QByteArray m_pending;
    qsizetype m_head = 0;
    quint64 m_lost = 0;  // dropped and not yet recorded
    quint64 m_lostSinceTrouble = 0;  // recorded since the trouble began, for Recovered
    quint64 m_droppedTotal = 0;
    QString m_lostReason;
    QString m_lastError;
    bool m_trouble = false;
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    QSocketNotifier* m_writable = nullptr;
    LostLineMaker m_lostLine;
};
