#pragma once
// A mosquitto broker of the test's own: a configuration written into a folder of the test,
// started with `mosquitto -c` on a free port of 127.0.0.1, independent of any broker the system
// runs. It can be killed (SIGKILL) or stopped (SIGTERM) and started again on the same port.
//
// With persistence on, the database is saved after every change, so a subscriber with a persistent session
// (clean session off) keeps its subscription and its queued QoS 1 messages across a kill and a
// restart: what a gateway publishes while that subscriber is away reaches it later, and a test
// can tell "delivered after the reconnect" from "lost" without racing the reconnects.
#include <QProcess>
#include <QString>

class MqttBroker {
public:
    struct Config {
        // A TLS listener with this server certificate and key (PEM); empty: plain TCP.
        QString certFile;
        QString keyFile;
        // A mosquitto password file; anonymous clients are refused when set.
        QString passwordFile;
        // Save the database after every change (see above). It costs a write of the whole
        // database per message, so only the outage tests ask for it.
        bool persistent = false;
    };

    // dir: a folder of the test that holds the configuration, the database and the log.
    explicit MqttBroker(QString dir);
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Starts the broker and waits until it accepts connections. The first start picks a free
    // port; later starts use the same one.
    bool Start() { return Start(Config()); }
    bool Start(const Config& config);
    bool Restart() { return Start(m_config); }
    // SIGKILL: no clean shutdown; clients see their connections reset.
    void Kill();
    // SIGTERM and wait for the exit.
    void Terminate();
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }

    int Port() const { return m_port; }
    QString Url() const;
    qint64 Pid() const { return m_process.processId(); }
    // The broker's log so far, for failure messages.
    QString Log() const;

    // A password file for user:password, made by mosquitto_passwd -U from a plain file (so the
    // password stands in no command line). Empty on failure. mosquitto_passwd -U cuts the line
    // at a ":" in the password, so the password holds none.
    static QString MakePasswordFile(const QString& dir, const QString& user, const QString& password);

private:
    bool WriteConfig();
    bool WaitReady();

    QString m_dir;
    Config m_config;
    int m_port = 0;
    QProcess m_process;
};
