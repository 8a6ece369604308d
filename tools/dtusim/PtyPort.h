#pragma once
// The unit's configuration port: the master side of a pseudo-terminal. The tool opens the
// slave side (printed path) as if it were a serial port. A slave descriptor stays open here
// for the whole run, so the master sees no hang-up when the tool closes and reopens the port.
#include "Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class PtyPort : public QObject {
    Q_OBJECT
public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    // A failure names the call that failed and the system's reason.
    Result<> Open();
    QString SlavePath() const { return m_slavePath; }

    // A symbolic link to the slave at linkPath; an existing symbolic link there is replaced.
    // Removed again by the destructor.
    Result<> MakeLink(const QString& linkPath);

    // Non-blocking write to the master: bytes taken, 0 when the pty buffer is full.
    qint64 Write(const QByteArray& bytes);

    static constexpr int kReadBlock = 1024;

Q_SIGNALS:
    void Received(const QByteArray& bytes);

private:
    void OnReadable();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QSocketNotifier* m_notifier = nullptr;
};
