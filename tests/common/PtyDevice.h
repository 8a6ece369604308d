#pragma once
// A pseudo-terminal pair: the program opens the slave as its serial port, the test plays
// the device on the master. A reader thread records everything the program writes, with
// the time each piece arrived, so the test can check bytes and pacing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class PtyDevice {
public:
    struct Chunk {
        qint64 atMs;  // milliseconds since the device was created
        QByteArray bytes;
    };

    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool IsValid() const { return m_master >= 0; }
    QString SlavePath() const { return m_slavePath; }

    // Writes bytes as the device (to the program).
    void Send(const QByteArray& bytes);
    // Everything the program wrote so far.
    QByteArray Received() const;
    QList<Chunk> Chunks() const;
    void ClearReceived();
    qint64 NowMs() const;

    // Pulls the plug: closes the master and the spare slave descriptor.
    void Unplug();

private:
    void ReadLoop();

    int m_master = -1;
    int m_spareSlave = -1;  // keeps the line up while the program reopens its port
    QString m_slavePath;
    qint64 m_startNs = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    QList<Chunk> m_chunks;
};
