#pragma once
// The bridge between devices and an MQTT broker, whatever serves the devices: the server tells
// it that a device joined, sent a block or left, and gives it a way to write to a device.
//
// - The first block a device sends is its registration packet. It names the device: TopicId
//   makes the topic id, TopicIdRegistry keeps it unique among the devices connected, and
//   "<prefix>/<id>/status" gets the retained JSON
//     {"state":"online","since":"2025-05-20T08:00:00.000Z","address":"10.0.0.7:5001",
//      "unit":null,"registration":"DTU-0001","registrationFormat":"text","downDropped":0}
//   ("since" is when the registration packet came; "registrationFormat" is "hex" when the
//   packet is not short printable text, the hex then showing at most kRegistrationShownBytes
//   bytes; "downDropped" counts the downlink messages dropped since "since").
// - Every later block is published to "<prefix>/<id>/up" as received, QoS 1; a block larger
//   than kMaxUpMessageBytes is published as consecutive messages of at most that size.
// - When the device leaves, its status becomes "offline" with the time it left.
// - A message on "<prefix>/<id>/down" is written to that device through SendToDevice. One for a
//   device that is not connected (or that SendToDevice could not take) is dropped, counted, and
//   the count shows as "downDropped" in the device's status, which is published again at most
//   once per kStatusFlushMs. A downlink delivered with the retain flag (a stored message the
//   broker replays when the gateway subscribes) is dropped too: replaying a stale command at
//   every reconnect could repeat an action on the device.
// Everything runs on the thread that owns the gateway.
#include "Clock.h"
#include "MqttLink.h"
#include "Result.h"
#include "TopicIdRegistry.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

class Gateway : public QObject {
    Q_OBJECT
public:
    // The server's name for one device connection, unique while the connection lasts.
    using ClientId = quint64;
    // Writes bytes to the device's connection; false when it could not (gone, or its output
    // is full).
    using SendToDevice = std::function<bool(ClientId client, const QByteArray& bytes)>;
    // The unit name of the device whose registration packet this is, or nothing.
    using UnitLookup = std::function<std::optional<QString>(const QByteArray& registration)>;

    // Largest uplink message: a bigger block becomes several messages of this size.
    static constexpr qsizetype kMaxUpMessageBytes = 64 * 1024;
    // Binary registration bytes kept and shown (as hex) in the status.
    static constexpr qsizetype kRegistrationShownBytes = 256;
    // Devices that left and whose offline status the gateway still updates with dropped
    // downlink counts; beyond it the longest gone are forgotten (their status stays as it was).
    static constexpr int kDepartedKept = 10000;
    static constexpr int kStatusFlushMs = 1000;

    struct Counters {
        int devicesConnected = 0;  // joined and not left, registered or not
        int devicesRegistered = 0;
        quint64 upMessages = 0;  // handed to the link
        quint64 upBytes = 0;
        quint64 downMessages = 0;  // written to a device
        quint64 downBytes = 0;
        quint64 downDropped = 0;
        MqttLink::Counters link;
    };

    explicit Gateway(QObject* parent = nullptr);
    ~Gateway() override;

    void SetSendToDevice(SendToDevice send) { m_send = std::move(send); }
    void SetUnitLookup(UnitLookup lookup) { m_unitLookup = std::move(lookup); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Starts the broker link (MqttLink::Start); the topic prefix is options.topicPrefix.
    Result<> Start(const MqttLink::Options& options, QString* warning = nullptr);
    // Publishes "offline" for every registered device and stops the link (MqttLink::Stop);
    // Stopped follows. Devices reported after this are ignored.
    void Stop(int flushTimeoutMs = 5000);

    // The server's events, acted on between Start and Stop. address is "a.b.c.d:port".
    void DeviceJoined(ClientId client, const QString& address);
    void DeviceData(ClientId client, const QByteArray& bytes);
    void DeviceLeft(ClientId client);

    // The topic id of a registered device.
    std::optional<QString> IdOf(ClientId client) const;
    Counters GetCounters() const;
    // One line for a status display or sd_notify STATUS=.
    QString StatusLine() const;
    MqttLink& Link() { return m_link; }
    const MqttLink& Link() const { return m_link; }

    // The status payload of a device.
    static QByteArray StatusJson(bool online, const QDateTime& since, const QString& address,
                                 const std::optional<QString>& unit, const QByteArray& registration,
                                 quint64 downDropped);

Q_SIGNALS:
    void DeviceRegistered(Gateway::ClientId client, const QString& id);
    void Stopped();

private:
    struct Device {
        QString address;
        bool registered = false;
        QString id;
        QByteArray upTopic;
        QByteArray statusTopic;
        QByteArray registration;
        std::optional<QString> unit;
        QDateTime since;
        quint64 downDropped = 0;
    };
    struct Departed {
        QString address;
        QByteArray statusTopic;
        QByteArray registration;
        std::optional<QString> unit;
        QDateTime since;
        quint64 downDropped = 0;
        quint64 generation = 0;
    };

    void Register(ClientId client, Device& device, const QByteArray& registration);
    void OnDownlink(const QByteArray& topic, const QByteArray& payload, bool retained);
    void PublishStatus(const Device& device);
    void RememberDeparted(const Device& device, const QDateTime& left);
    void MarkDirty(const QString& id);
    void FlushDirty();
    QDateTime Now() const { return m_clock().toUTC(); }

    MqttLink m_link;
    QString m_prefix;
    // Between a successful Start and Stop; device events outside it are ignored (no prefix yet,
    // or the link is going).
    bool m_running = false;
    SendToDevice m_send;
    UnitLookup m_unitLookup;
    Clock m_clock = SystemClock;
    TopicIdRegistry m_registry;
    std::unordered_map<ClientId, Device> m_devices;
    QHash<QString, ClientId> m_clientById;
    QHash<QString, Departed> m_departed;
    // Departures oldest first, as (id, generation); an entry whose generation no longer
    // matches is stale.
    std::deque<std::pair<QString, quint64>> m_departedOrder;
    quint64 m_generation = 0;
    QSet<QString> m_dirty;
    QTimer m_flushTimer;
    Counters m_counters;
};
