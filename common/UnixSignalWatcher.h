#pragma once
// Turns POSIX signals into Qt signals through a self-pipe, so the handlers run in the event
// loop and not inside the signal context. dtusim, the headless hostbench, wirecfg-cli and the
// gateway's bench host use it.
#include <QObject>

class QSocketNotifier;

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // What a second delivery of a watched signal does before the first has been handled.
    enum class Repeat {
        Queue,  // it is raised again
        EndsProgram,  // the system's default action (a second Ctrl-C ends a stuck program)
    };

    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // Catches signalNumber from now on; false when it cannot be caught (or no pipe was made).
    bool Watch(int signalNumber, Repeat repeat = Repeat::Queue);
    // Gives signalNumber back its default action.
    static void Restore(int signalNumber);

Q_SIGNALS:
    void Raised(int signalNumber);

private:
    static void Handler(int signalNumber);
    void OnReadable();

    QSocketNotifier* m_notifier = nullptr;
    // One pipe for the whole program: a handler cannot know which watcher it belongs to.
    static int s_pipe[2];
};
