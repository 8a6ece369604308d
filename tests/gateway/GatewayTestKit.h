#pragma once
// Shared pieces of the gateway suites: link options for a test broker, waits, and a test CA.
#include "MqttBroker.h"
#include "MqttLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <vector>

namespace GatewayTestKit {

// Options for a link to broker with short reconnect times, so outages end quickly in tests.
inline MqttLink::Options LinkOptions(const MqttBroker& broker, const QString& prefix = QStringLiteral("t"))
{
    MqttLink::Options options;
    options.url = broker.Url();
    options.topicPrefix = prefix;
    options.keepAliveSeconds = 10;
    options.retryMinMs = 100;
    options.retryMaxMs = 400;
    options.connectTimeoutMs = 5000;
    return options;
}

inline bool WaitForState(const MqttLink& link, MqttLink::State state, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return link.GetState() == state; }, timeoutMs);
}

// Records every state change with the time it happened and its reason.
struct StateLog {
    explicit StateLog(MqttLink& link)
    {
        clock.start();
        QObject::connect(&link, &MqttLink::StateChanged, &link, [this](MqttLink::State state, const QString& reason) {
            states << state;
            times << clock.elapsed();
            reasons << reason;
        });
    }
    int Count(MqttLink::State state) const { return static_cast<int>(states.count(state)); }
    QString LastReason() const
    {
        for (qsizetype i = reasons.size() - 1; i >= 0; --i) {
            if (!reasons[i].isEmpty())
                return reasons[i];
        }
        return QString();
    }
    QElapsedTimer clock;
    QList<MqttLink::State> states;
    QList<qint64> times;
    QStringList reasons;
};

// Runs a command, true when it exited with 0.
inline bool Run(const QString& program, const QStringList& arguments, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// A CA (name.crt, name.key) made with openssl in dir.
inline bool MakeCa(const QString& dir, const QString& name)
{
    return Run(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + name},
               dir);
}

// A server certificate (name.crt, name.key) signed by the CA ca, for the subjectAltName given
// (e.g. "IP:127.0.0.1").
inline bool MakeServerCertificate(const QString& dir, const QString& ca, const QString& name, const QString& altName)
{
    QFile ext(QDir(dir).filePath(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(("subjectAltName=" + altName + "\n").toUtf8());
    ext.close();
    return Run(QStringLiteral("openssl"),
               {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key",
                "-out", name + ".csr", "-subj", "/CN=" + name},
               dir)
        && Run(QStringLiteral("openssl"),
               {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key", "-CAcreateserial",
                "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"},
               dir);
}

// A credentials file (user line, password line) readable by its owner only.
inline QString WriteCredentials(const QString& dir, const QByteArray& user, const QByteArray& password)
{
    const QString path = QDir(dir).filePath("credentials");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(user + "\n" + password + "\n");
    return path;
}

// A TCP relay on 127.0.0.1 between the link and the broker, so a test can break the link's
// connection while the broker and its other clients carry on.
class TcpProxy {
public:
    explicit TcpProxy(int targetPort) : m_target(static_cast<quint16>(targetPort))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { Accept(); });
    }
    bool Listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    int Port() const { return m_server.serverPort(); }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(Port()); }
    int Accepted() const { return m_accepted; }
    // While held, what the broker sends stays unread: the link's messages reach the broker but
    // their PUBACKs do not come back.
    void HoldReplies(bool hold) { m_holdReplies = hold; }
    // Resets every relayed connection at once.
    void CutAll()
    {
        for (auto& [client, upstream] : m_pairs) {
            client->abort();
            upstream->abort();
        }
        m_pairs.clear();
    }

private:
    void Accept()
    {
        while (QTcpSocket* accepted = m_server.nextPendingConnection()) {
            ++m_accepted;
            auto client = std::unique_ptr<QTcpSocket>(accepted);
            auto upstream = std::make_unique<QTcpSocket>();
            QTcpSocket* from = client.get();
            QTcpSocket* to = upstream.get();
            QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
            QObject::connect(to, &QTcpSocket::readyRead, from, [this, from, to] {
                if (!m_holdReplies)
                    from->write(to->readAll());
            });
            QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            QObject::connect(to, &QTcpSocket::disconnected, from, [from] { from->disconnectFromHost(); });
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
            m_pairs.emplace_back(std::move(client), std::move(upstream));
        }
    }

    quint16 m_target;
    QTcpServer m_server;
    int m_accepted = 0;
    bool m_holdReplies = false;
    std::vector<std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>>> m_pairs;
};

}  // namespace GatewayTestKit
