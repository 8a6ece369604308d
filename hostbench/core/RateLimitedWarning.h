#pragma once
// A warning that a peer can raise as often as it likes (a refused client, a datagram from a new
// sender): the first of a burst is printed at once, then at most one line per interval says how
// many more there were. A quiet interval ends the burst.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class RateLimitedWarning : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 10000;

    using Printer = std::function<void(const QString& line)>;
    // Makes the line for count further events within one interval of intervalSeconds.
    using Summary = std::function<QString(quint64 count, int intervalSeconds)>;

    RateLimitedWarning(Printer print, Summary summary, int intervalMs = kDefaultIntervalMs, QObject* parent = nullptr);

    // One event; line is printed when it starts a burst.
    void Raise(const QString& line);
    // Prints the count of the events not yet printed (at the program's end) and ends the burst.
    void Flush();
    // Events counted but not yet printed.
    quint64 Suppressed() const { return m_suppressed; }

private:
    void OnInterval();

    Printer m_print;
    Summary m_summary;
    QTimer m_timer;
    quint64 m_suppressed = 0;
};
