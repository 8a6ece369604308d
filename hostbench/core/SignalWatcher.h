#pragma once
// Unix signals delivered on the event loop: the handler only writes the signal's number into a
// socket pair (the self-pipe), and the loop reads it on its own thread and raises Raised. One
// watcher per process; its signals get their default action back when it is destroyed.
#include <QList>
#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // Catches signals from now on. False when the socket pair cannot be made or another watcher
    // exists.
    bool Watch(const QList<int>& signals);

Q_SIGNALS:
    void Raised(int signal);

private:
    void OnReadable();

    QSocketNotifier* m_notifier = nullptr;
    QList<int> m_signals;
};
