#pragma once
// The built `hostbench --headless` as a gateway in the tests: the program as a separate process
// without a display, systemd's notification socket played by the test, and devices as real TCP
// clients on 127.0.0.1. Waits spin the event loop, so the test's MQTT client and the program's
// output keep flowing meanwhile.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace HeadlessGateway {

// Under AddressSanitizer a process's resident memory says nothing about its heap: freed blocks
// wait in the sanitizer's quarantine (256 MiB by default) and every allocation carries shadow
// memory and red zones. Memory bounds are checked in the normal build only; the sanitized run
// still checks everything else.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

inline int FreeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return -1;
    return probe.serverPort();
}

// systemd's end of sd_notify: a datagram socket bound in a folder of the test, named to the
// program by NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const QString& dir) : m_path(QDir(dir).filePath(QStringLiteral("notify")))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_path);
        if (m_fd < 0 || path.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsValid() const { return m_bound; }
    const QString& Path() const { return m_path; }
    // Every assignment received so far ("READY=1", "STATUS=..."), in order.
    QStringList Assignments()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (const QByteArray& line : QByteArray(buffer, n).split('\n')) {
                if (!line.isEmpty())
                    m_assignments << QString::fromUtf8(line);
            }
        }
        return m_assignments;
    }
    QString LastStatus()
    {
        const QStringList all = Assignments();
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].startsWith(QLatin1String("STATUS=")))
                return all[i].mid(7);
        }
        return QString();
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_assignments;
};

// The program; its standard output and error read as they come.
struct Program {
    Program()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM", "NOTIFY_SOCKET"})
            environment.remove(QLatin1String(name));
        process.setProcessEnvironment(environment);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void SetEnvironment(const QString& name, const QString& value)
    {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }
    void Start(const QStringList& arguments) { process.start(QStringLiteral(HOSTBENCH_PATH), arguments); }
    QString Out()
    {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }
    QString Err()
    {
        err += QString::fromUtf8(process.readAllStandardError());
        return err;
    }
    qint64 Pid() const { return process.processId(); }
    void Signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    // A field of /proc/PID/status in KiB (VmRSS, VmHWM), or -1.
    qint64 StatusKiB(const char* field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(Pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    // Ends it with SIGTERM; its exit code, or -1 when it did not end within timeoutMs or crashed.
    int Stop(int timeoutMs = 20000)
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        Signal(SIGTERM);
        return WaitForExit(timeoutMs);
    }
    int WaitForExit(int timeoutMs)
    {
        const bool ended = QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, timeoutMs);
        Out();
        Err();
        if (!ended || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }
    QProcess process;
    QString out;
    QString err;
};

inline QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline int CountOf(const QString& text, const QString& what) { return static_cast<int>(text.count(what)); }

// A device: a TCP connection to the program that begins with its registration packet.
inline std::unique_ptr<QTcpSocket> ConnectDevice(int port, const QByteArray& registration = QByteArray())
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket->waitForConnected(10000))
        return nullptr;
    if (!registration.isEmpty()) {
        socket->write(registration);
        if (!socket->waitForBytesWritten(10000))
            return nullptr;
    }
    return socket;
}

// Everything a device receives until it holds expected bytes (or the time is up).
inline QByteArray Receive(QTcpSocket& device, qsizetype expected, int timeoutMs = 20000)
{
    QByteArray got;
    // The caller compares what came.
    [[maybe_unused]] const bool complete = QTest::qWaitFor(
        [&] {
            got += device.readAll();
            return got.size() >= expected;
        },
        timeoutMs);
    got += device.readAll();
    return got;
}

// Every line of a session log: an ISO 8601 time with milliseconds, then one known event.
inline QString BadLogLine(const QString& text)
{
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]"
                                                        "\\d\\d:\\d\\d) (start|stop|join|leave|recv|send|lost) "));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("cut last line: ") + text.right(80);
    for (const QString& entry : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.match(entry).hasMatch())
            return entry.left(200);
    }
    return QString();
}

}  // namespace HeadlessGateway
