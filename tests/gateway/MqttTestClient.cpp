/*
 * Drives a libmosquitto client for tests whose network loop runs on the library's own thread. Its
 * callbacks record connection state, SUBACK and PUBACK ids and received messages into members
 * guarded by m_mutex. The blocking calls wait on those members with QTest::qWaitFor, which keeps
 * the caller's event loop running. Connect must come first, because it starts that thread.
 * Subscribe records each filter so a clean-session client subscribes again after every reconnect.
 * Retained and AwaitRetained open short-lived readers of their own.
 */
#include "MqttTestClient.h"

#include <QFile>
#include <QTest>
#include <QUuid>
#include <mosquitto.h>

MqttTestClient::MqttTestClient(Options options) : m_options(std::move(options))
{
    mosquitto_lib_init();
    if (m_options.id.isEmpty())
        m_options.id = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // this is passed as the library's user data; each static callback casts it back to reach the
    // members.
    m_mosq = mosquitto_new(m_options.id.toUtf8().constData(), m_options.cleanSession, this);
    // Reconnects every 1 second with no backoff, so the client is back soon after a broker
    // restart.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    mosquitto_connect_callback_set(m_mosq, &MqttTestClient::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttTestClient::OnDisconnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttTestClient::OnSubscribe);
    mosquitto_publish_callback_set(m_mosq, &MqttTestClient::OnPublish);
    mosquitto_message_callback_set(m_mosq, &MqttTestClient::OnMessage);
    if (!m_options.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, m_options.user.constData(), m_options.password.constData());
    if (!m_options.caFile.isEmpty())
        mosquitto_tls_set(m_mosq, QFile::encodeName(m_options.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
}

MqttTestClient::~MqttTestClient()
{
    if (m_started) {
        mosquitto_disconnect(m_mosq);
        // Called after the disconnect so the library thread sees it and ends; loop_stop then waits
        // for the thread before destroy frees the handle.
        mosquitto_loop_stop(m_mosq, false);
    }
    mosquitto_destroy(m_mosq);
}

bool MqttTestClient::Connect(int port, int timeoutMs)
{
    // The library's thread retries by itself when this first attempt fails; it needs the
    // broker's address before it starts.
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    // The thread is started only once, so a second Connect call just issues a new connect for the
    // running loop.
    if (!m_started) {
        if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
            return false;
        m_started = true;
    }
    return QTest::qWaitFor([this] { return IsConnected(); }, timeoutMs);
}

bool MqttTestClient::Subscribe(const QByteArray& filter, int timeoutMs)
{
    int mid = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before subscribing, and even if the call fails, so OnConnect includes it in
        // later resubscriptions.
        m_filters << filter;
    }
    // QoS 1. The message id filled in here is what OnSubscribe later appends to m_subacks.
    if (mosquitto_subscribe(m_mosq, &mid, filter.constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor(
        [this, mid] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_subacks.contains(mid);
        },
        timeoutMs);
}

bool MqttTestClient::Publish(const QByteArray& topic, const QByteArray& payload, bool retain, int timeoutMs)
{
    int mid = 0;
    // QoS 1. The wait then ends on the PUBACK for this id, recorded by OnPublish, not on the write
    // to the socket.
    if (mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain)
        != MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor(
        [this, mid] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_pubacks.contains(mid);
        },
        timeoutMs);
}

void MqttTestClient::Disconnect() { mosquitto_disconnect(m_mosq); }

QList<MqttTestClient::Message> MqttTestClient::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can iterate while the library thread keeps appending.
    return m_messages;
}

QList<MqttTestClient::Message> MqttTestClient::On(const QByteArray& topic) const
{
    QList<Message> found;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Message& message : m_messages) {
        if (message.topic == topic)
            found << message;
    }
    return found;
}

int MqttTestClient::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_messages.size());
}

bool MqttTestClient::IsConnected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

void MqttTestClient::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

std::optional<QByteArray> MqttTestClient::Retained(int port, const QByteArray& topic, int timeoutMs)
{
    // A separate client with default options and a new random id, closed when this returns, so it
    // neither disturbs nor reads the caller's client's messages.
    MqttTestClient reader(Options{});
    if (!reader.Connect(port) || !reader.Subscribe(topic))
        return std::nullopt;
    const auto retained = [&reader] {
        for (const Message& message : reader.Messages()) {
            if (message.retained)
                return std::optional<QByteArray>(message.payload);
        }
        return std::optional<QByteArray>();
    };
    // The broker sends the retained message before the SUBACK's effects are visible here, or
    // right after: wait a little for it.
    if (!QTest::qWaitFor([&retained] { return retained().has_value(); }, timeoutMs))
        return std::nullopt;
    // Reports the payload of the first message flagged retained; live publishes on the topic are
    // skipped.
    return retained();
}

QByteArray MqttTestClient::AwaitRetained(int port, const QByteArray& topic, const QByteArray& expected, int timeoutMs)
{
    QByteArray last;
    const bool seen = QTest::qWaitFor(
        [&] {
            // Each poll opens a fresh reader with a 300 ms window, so a retained value changed
            // after the first look is still seen. For example, with expected "on" while the broker
            // keeps "off", polling lasts timeoutMs and "off" is returned; with nothing retained,
            // an empty array is returned.
            last = Retained(port, topic, 300).value_or(QByteArray());
            return last == expected;
        },
        timeoutMs);
    Q_UNUSED(seen);  // the caller compares what was seen last
    return last;
}

void MqttTestClient::OnConnect(mosquitto* mosq, void* self, int rc)
{
    auto* client = static_cast<MqttTestClient*>(self);
    QList<QByteArray> filters;
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        // Runs on the library thread; rc 0 means the broker accepted the connection, and anything
        // else leaves the client marked disconnected.
        client->m_connected = rc == 0;
        filters = client->m_filters;
    }
    // Only clean sessions lose their subscriptions at the broker; a persistent session keeps them,
    // so it is not resubscribed. Subscribing happens outside the lock on a copy of the filters,
    // while Subscribe may still be adding to them.
    if (rc == 0 && client->m_options.cleanSession) {
        for (const QByteArray& filter : filters)
            mosquitto_subscribe(mosq, nullptr, filter.constData(), 1);
    }
}

void MqttTestClient::OnDisconnect(mosquitto*, void* self, int)
{
    auto* client = static_cast<MqttTestClient*>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_connected = false;
}

void MqttTestClient::OnSubscribe(mosquitto*, void* self, int mid, int, const int*)
{
    auto* client = static_cast<MqttTestClient*>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_subacks << mid;
}

void MqttTestClient::OnPublish(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<MqttTestClient*>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_pubacks << mid;
}

void MqttTestClient::OnMessage(mosquitto*, void* self, const struct mosquitto_message* message)
{
    auto* client = static_cast<MqttTestClient*>(self);
    Message received;
    received.topic = QByteArray(message->topic);
    // Topic and payload are copied into the Message, since the library's message must not be used
    // after the callback returns.
    received.payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    received.retained = message->retain;
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_messages << received;
}
