#pragma once
// The gateway's one connection to an MQTT broker, on libmosquitto, driven by Qt's event loop on
// the thread that owns it (the GUI/main thread of hostbench):
// - the library's socket sits under two QSocketNotifiers: read always, write only while
//   mosquitto_want_write says that output waits; a 1 s QTimer runs mosquitto_loop_misc for the
//   keepalive pings. Every library callback therefore runs on this thread, inside one of our
//   calls into the library; the callbacks only note what happened, and the notes are acted on
//   after the library call has returned (so nothing re-enters or destroys the library object
//   from inside it).
// - libmosquitto's own loop (mosquitto_loop, mosquitto_loop_start) is not used: it waits with
//   pselect, which takes no descriptor above 1023, and a gateway holding thousands of device
//   connections gets a higher descriptor for the broker on its first reconnect.
//
// Every message is published with QoS 1. Messages wait in an UplinkBuffer while there is no
// connection and are handed to the library at most kMaxInFlight at a time, so what the library
// holds is bounded too. A lost or refused connection is retried after a back-off that doubles
// from retryMinMs to retryMaxMs, and starts again from retryMinMs after a successful connect.
// Each attempt uses a new library object: the messages whose PUBACK had not come are sent again
// from the buffer, in their order.
//
// Topics (see GatewayTopics): the last will is "<prefix>/gateway/status" = "offline", retained;
// on every connect "online" is published there, retained, and "<prefix>/+/down" is subscribed
// with QoS 1. Stop publishes "offline" itself before it disconnects, since a clean disconnect
// does not fire the will.
#include "Result.h"
#include "UplinkBuffer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

class MqttLink : public QObject {
    Q_OBJECT
public:
    enum class State {
        Stopped,  // before Start and after Stop
        Connecting,  // an attempt is under way
        Connected,  // the broker accepted the connection
        Waiting,  // the last attempt failed or the connection was lost; the next one is due
        Stopping,  // Stop is flushing what waits, then disconnects
    };
    Q_ENUM(State)

    static constexpr int kDefaultPort = 1883;
    static constexpr int kDefaultTlsPort = 8883;
    // Messages handed to the library whose PUBACK has not come yet.
    static constexpr int kMaxInFlight = 100;
    static constexpr int kMiscIntervalMs = 1000;
    // Calls of mosquitto_loop_read per read notice at most (see OnReadable).
    static constexpr int kMaxReadRounds = 64;

    struct Endpoint {
        bool tls = false;
        QString host;
        int port = kDefaultPort;
    };

    struct Options {
        // mqtt://host[:port] or mqtts://host[:port] (TLS); host may be a name, an IPv4 address or
        // an IPv6 address in brackets. A host name is resolved on this thread at each attempt.
        QString url = QStringLiteral("mqtt://127.0.0.1:1883");
        // mqtts: the PEM file of the CA certificates the broker's certificate must chain to;
        // empty: the system's CA certificates. The broker's name is checked against its
        // certificate.
        QString caFile;
        // A file with the user name and password (MqttCredentials); empty: none.
        QString credentialsFile;
        // Empty: "hostbench-<host name>-<process id>".
        QString clientId;
        QString topicPrefix = QStringLiteral("dtu");
        int keepAliveSeconds = 30;
        UplinkBuffer::Limits buffer;
        int retryMinMs = 1000;
        int retryMaxMs = 30000;
        // An attempt that has not been accepted within this time is given up and retried.
        int connectTimeoutMs = 10000;
    };

    struct Counters {
        State state = State::Stopped;
        quint64 connects = 0;  // connections the broker accepted
        quint64 delivered = 0;  // messages the broker acknowledged
        quint64 dropped = 0;  // uplink messages dropped past the buffer's bound
        quint64 statesDropped = 0;  // status messages dropped past UplinkBuffer::kMaxWaitingStates
        qsizetype waiting = 0;  // messages waiting for the connection
        qsizetype inFlight = 0;  // messages handed to the library, PUBACK not yet seen
        qsizetype bufferedBytes = 0;  // uplink bytes held, waiting and in flight
    };

    // The parts of a broker URL, or nothing with the reason in error.
    static std::optional<Endpoint> ParseUrl(const QString& url, QString* error);
    // "COUNT[,BYTES]" (BYTES may end in K, M or G, powers of 1024), the value of --mqtt-buffer.
    // The byte bound defaults to 16 MiB and is at least 64 KiB, the largest uplink message.
    static std::optional<UplinkBuffer::Limits> ParseBufferOption(const QString& text, QString* error);

    explicit MqttLink(QObject* parent = nullptr);
    // Closes the connection without a DISCONNECT, so the broker publishes the last will.
    ~MqttLink() override;

    // Checks the options (URL, prefix, credentials file) and starts connecting. A failure
    // starts nothing. A warning (a credentials file others can read) is returned in warning.
    Result<> Start(const Options& options, QString* warning = nullptr);
    // Publishes "offline" on the gateway's status, sends what waits for at most flushTimeoutMs,
    // then disconnects; Stopped is raised when done (at once when there is no connection).
    void Stop(int flushTimeoutMs = 5000);

    // A device's data on topic: QoS 1, not retained; buffered within the bound.
    void Publish(const QByteArray& topic, const QByteArray& payload);
    // A retained QoS 1 state on topic; a newer state for the topic replaces one still waiting.
    void PublishState(const QByteArray& topic, const QByteArray& payload);

    State GetState() const { return m_state; }
    Counters GetCounters() const;
    const Options& GetOptions() const { return m_options; }
    const UplinkBuffer& Buffer() const { return m_buffer; }

Q_SIGNALS:
    // Raised on every change of state; reason says why a connection failed or ended. Handlers
    // may call Stop; they must not delete the link (deleteLater is fine).
    void StateChanged(MqttLink::State state, const QString& reason);
    // A message from a subscription (downlink). retained: delivered from the broker's store
    // because the subscription was made, not because it was just published.
    void MessageReceived(const QByteArray& topic, const QByteArray& payload, bool retained);
    void Stopped();

private:
    struct Received {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    static void OnConnectCallback(mosquitto* mosq, void* self, int rc);
    static void OnDisconnectCallback(mosquitto* mosq, void* self, int rc);
    static void OnPublishCallback(mosquitto* mosq, void* self, int mid);
    static void OnMessageCallback(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void OnLogCallback(mosquitto* mosq, void* self, int level, const char* text);

    void Attempt();
    void OnReadable();
    void OnWritable();
    void OnMisc();
    void OnConnectTimeout();
    void OnStopDeadline();
    // Acts on what the library reported during the call that just returned, hands waiting
    // messages to the library and sets the write notifier. Runs again when its own actions
    // (signals, publishes) report more; never re-entered.
    void Settle();
    void Pump();
    void NoteLost(const QString& reason);
    // Drops the library object and its notifiers; messages in flight wait again.
    void Teardown();
    void HandleLost();
    void FinishStop();
    void SetState(State state, const QString& reason = QString());
    // A library result as text, with errno's text for MOSQ_ERR_ERRNO and the library's last
    // error log line (TLS failures name the certificate problem there).
    QString ErrorText(int rc, int savedErrno) const;

    Options m_options;
    Endpoint m_endpoint;
    QByteArray m_clientId;
    QByteArray m_user;
    QByteArray m_password;
    bool m_hasCredentials = false;
    QByteArray m_gatewayTopic;
    QByteArray m_downFilter;

    State m_state = State::Stopped;
    mosquitto* m_mosq = nullptr;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer m_miscTimer;
    QTimer m_retryTimer;
    QTimer m_connectTimer;
    QTimer m_stopTimer;
    int m_retryDelayMs = 1000;
    quint64 m_connects = 0;
    UplinkBuffer m_buffer;
    // Library message id -> buffer seq of every message in flight.
    QHash<int, quint64> m_midSeq;

    // What the callbacks noted during the current library call.
    bool m_settling = false;
    bool m_connackOk = false;
    bool m_lost = false;
    QString m_lostReason;
    QString m_refusal;
    QString m_libraryError;
    std::vector<int> m_acked;
    std::vector<Received> m_received;
    bool m_disconnectSent = false;
};
