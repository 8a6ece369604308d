#pragma once
// Turns POSIX signals into Qt signals through a self-pipe, so the handlers run in the event
// loop and not inside the signal context. dtusim, the headless hostbench and wirecfg-cli use it.
#include <QObject>

class QSocketNotifier;

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    bool Watch(int signalNumber);
    // Gives the signal its default action back: a program that is stopping lets a further
    // Ctrl-C end it at once.
    bool Unwatch(int signalNumber);

Q_SIGNALS:
    void Raised(int signalNumber);

private:
    static void Handler(int signalNumber);
    void OnReadable();

    QSocketNotifier* m_notifier = nullptr;
    static int s_pipe[2];
};
