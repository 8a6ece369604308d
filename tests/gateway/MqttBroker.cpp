/*
 * Runs a private mosquitto for a test. Start writes mosquitto.conf into the test's folder from the
 * Config, launches mosquitto on it, then polls the port until a TCP connect succeeds. It retries
 * with a new free port when the chosen one is lost. The port is kept in m_port after the first
 * start, so Restart and later starts bind the same one and clients can reconnect to the same URL.
 * Kill, Terminate and Log act on that same process and folder.
 */
#include "MqttBroker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

namespace {

// Binds port 0 so the system picks an unused port, then closes it when probe goes out of scope;
// the port is only free at the moment of return.
int FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return -1;
    return probe.serverPort();
}

}  // namespace

MqttBroker::MqttBroker(QString dir) : m_dir(std::move(dir))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

MqttBroker::~MqttBroker() { Kill(); }

QString MqttBroker::Url() const
{
    // The scheme follows the stored config: a certificate file selects "mqtts", so the URL stays
    // right across restarts.
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_config.certFile.isEmpty() ? "mqtt" : "mqtts").arg(m_port);
}

bool MqttBroker::Start(const Config& config)
{
    // An already running broker is left as it is, and the new config is not applied.
    if (IsRunning())
        return true;
    m_config = config;
    // A free port can be taken by someone else before the broker binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Evaluated per attempt: after a failed attempt on a picked port m_port is reset to 0, so
        // every later attempt also picks a fresh one.
        const bool fixedPort = m_port != 0;
        if (!fixedPort)
            m_port = FreePort();
        if (m_port <= 0 || !WriteConfig())
            return false;
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), QDir(m_dir).filePath("mosquitto.conf")});
        // A process that cannot even be started ends the attempts at once, since retrying a new
        // port would not help.
        if (!m_process.waitForStarted(5000))
            return false;
        if (WaitReady())
            return true;
        Kill();
        if (fixedPort) {
            // The port of a killed broker is free again at once (SO_REUSEADDR), but give a
            // slow machine a moment before the next try.
            QTest::qWait(200);
        } else {
            m_port = 0;
        }
    }
    return false;
}

void MqttBroker::Kill()
{
    if (!IsRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void MqttBroker::Terminate()
{
    if (!IsRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        Kill();
}

QString MqttBroker::Log() const
{
    QFile log(QDir(m_dir).filePath("broker.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll().right(4000));
}

bool MqttBroker::WriteConfig()
{
    QFile conf(QDir(m_dir).filePath("mosquitto.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    // Run as root (a container, CI), mosquitto switches to its system user, which cannot read
    // the test's private folder; "user root" keeps it as it is. Not root: the line is ignored.
    if (::geteuid() == 0)
        text += "user root\n";
    text += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
    if (!m_config.certFile.isEmpty()) {
        text += "certfile " + QFile::encodeName(m_config.certFile) + "\n";
        text += "keyfile " + QFile::encodeName(m_config.keyFile) + "\n";
    }
    if (m_config.passwordFile.isEmpty()) {
        text += "allow_anonymous true\n";
    } else {
        text += "allow_anonymous false\n";
        text += "password_file " + QFile::encodeName(m_config.passwordFile) + "\n";
    }
    if (m_config.persistent) {
        text += "persistence true\n";
        // The location is written as a folder with a trailing "/", so the database file lands
        // inside m_dir.
        text += "persistence_location " + QFile::encodeName(m_dir) + "/\n";
        text += "autosave_on_changes true\n";
        text += "autosave_interval 1\n";
    }
    // A high queue limit keeps the QoS 1 messages queued for an absent persistent subscriber from
    // being dropped during long outages.
    text += "max_queued_messages 100000\n";
    text += "log_dest file " + QFile::encodeName(QDir(m_dir).filePath("broker.log")) + "\n";
    text += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    text += "connection_messages true\n";
    // A short write counts as failure, so Start never launches mosquitto on a partial config.
    return conf.write(text) == text.size();
}

bool MqttBroker::WaitReady()
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // A broker that exited, for instance because its port was taken, fails fast here so Start
        // can try another port instead of polling for the rest of the 5 seconds.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

QString MqttBroker::MakePasswordFile(const QString& dir, const QString& user, const QString& password)
{
    const QString path = QDir(dir).filePath("passwords");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write((user + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8());
    file.close();
    QProcess hash;
    // Hashes the plain file in place, so the plain password only ever sits in the file and never
    // on a command line.
    hash.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-U"), path});
    if (!hash.waitForFinished(10000) || hash.exitStatus() != QProcess::NormalExit || hash.exitCode() != 0)
        return QString();
    return path;
}
