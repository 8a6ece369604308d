#pragma once
// The other side of the broker in the tests: a libmosquitto client on the library's own thread
// (independent of the gateway's event-loop driving), that subscribes and records every message
// it receives, and publishes. The library reconnects it by itself after the broker restarts;
// a persistent session (cleanSession false) keeps its subscriptions and queued messages there.
//
// Waits spin the Qt event loop, so a gateway in the same process keeps running meanwhile.
#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

struct mosquitto;

class MqttTestClient {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };
    struct Options {
        QString id;
        bool cleanSession = true;
        QString caFile;  // TLS to the broker with this CA
        QByteArray user;
        QByteArray password;
    };

    explicit MqttTestClient(Options options);
    ~MqttTestClient();
    MqttTestClient(const MqttTestClient&) = delete;
    MqttTestClient& operator=(const MqttTestClient&) = delete;

    // Connects and waits for the broker's CONNACK.
    bool Connect(int port, int timeoutMs = 5000);
    // Subscribes with QoS 1 and waits for the SUBACK; subscriptions are made again after a
    // reconnect of a clean session.
    bool Subscribe(const QByteArray& filter, int timeoutMs = 5000);
    // Publishes with QoS 1 and waits for the PUBACK.
    bool Publish(const QByteArray& topic, const QByteArray& payload, bool retain = false, int timeoutMs = 5000);
    // Disconnects cleanly (no will).
    void Disconnect();

    QList<Message> Messages() const;
    // The messages received on topic, in order.
    QList<Message> On(const QByteArray& topic) const;
    int Count() const;
    bool IsConnected() const;
    void Clear();

    // The retained message of topic as a new client sees it, or nothing within timeoutMs.
    static std::optional<QByteArray> Retained(int port, const QByteArray& topic, int timeoutMs = 3000);
    // Waits until the retained message of topic is expected, or the time is up; returns the last one seen.
    static QByteArray AwaitRetained(int port, const QByteArray& topic, const QByteArray& expected,
                                    int timeoutMs = 10000);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    Options m_options;
    mosquitto* m_mosq = nullptr;
    bool m_started = false;
    mutable std::mutex m_mutex;
    bool m_connected = false;
    QList<int> m_subacks;
    QList<int> m_pubacks;
    QList<QByteArray> m_filters;
    QList<Message> m_messages;
};
