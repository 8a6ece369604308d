/*
 * Bridges device connections to MQTT. DeviceJoined, DeviceData and DeviceLeft keep m_devices. The
 * first block registers a device, and later blocks are published up. OnDownlink routes broker
 * messages to a device through m_send, by way of the id-to-client map. Departed devices are kept
 * in a bounded map so dropped-downlink counts can still update their offline status. Changed
 * statuses are batched in m_dirty and published by the single-shot flush timer. Start must succeed
 * before any device event is acted on, and Stop clears all device state.
 */
#include "Gateway.h"

#include "GatewayTopics.h"
#include "TopicId.h"

#include <QJsonDocument>
#include <QJsonObject>

Gateway::Gateway(QObject* parent) : QObject(parent)
{
    // Single-shot: MarkDirty starts it only when idle, so a burst of drops gives one republish per
    // kStatusFlushMs.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kStatusFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &Gateway::FlushDirty);
    connect(&m_link, &MqttLink::MessageReceived, this, &Gateway::OnDownlink);
    connect(&m_link, &MqttLink::Stopped, this, &Gateway::Stopped);
}

Gateway::~Gateway() = default;

Result<> Gateway::Start(const MqttLink::Options& options, QString* warning)
{
    const Result<> started = m_link.Start(options, warning);
    // Prefix and m_running are set only on success, so device events after a failed Start stay
    // ignored.
    if (started) {
        m_prefix = options.topicPrefix;
        m_running = true;
    }
    return started;
}

void Gateway::Stop(int flushTimeoutMs)
{
    // Cleared first, so events that arrive while the link stops are ignored.
    m_running = false;
    m_flushTimer.stop();
    const QDateTime now = Now();
    // Only registered devices have a status topic to set offline.
    for (auto& [client, device] : m_devices) {
        if (!device.registered)
            continue;
        m_link.PublishState(
            device.statusTopic,
            StatusJson(false, now, device.address, device.unit, device.registration, device.downDropped));
    }
    m_devices.clear();
    m_clientById.clear();
    // A new registry lets ids be handed out again after a restart.
    m_registry = TopicIdRegistry();
    m_departed.clear();
    m_departedOrder.clear();
    m_dirty.clear();
    m_counters.devicesConnected = 0;
    m_counters.devicesRegistered = 0;
    m_link.Stop(flushTimeoutMs);
}

void Gateway::DeviceJoined(ClientId client, const QString& address)
{
    if (!m_running)
        return;
    // A reused client id first goes through DeviceLeft, so the old device's offline status, id and
    // counters are settled before it is replaced.
    if (m_devices.count(client) != 0)
        DeviceLeft(client);
    Device device;
    device.address = address;
    m_devices.emplace(client, std::move(device));
    ++m_counters.devicesConnected;
}

void Gateway::DeviceData(ClientId client, const QByteArray& bytes)
{
    const auto it = m_devices.find(client);
    // An empty block is ignored, so it can neither register a device nor be published.
    if (!m_running || it == m_devices.end() || bytes.isEmpty())
        return;
    Device& device = it->second;
    if (!device.registered) {
        Register(client, device, bytes);
        return;
    }
    // Example: 150000 bytes with the 65536-byte limit give offsets 0, 65536 and 131072, which
    // means parts of 65536, 65536 and 18928 bytes and three messages. A block within the limit is
    // passed whole rather than sliced.
    for (qsizetype offset = 0; offset < bytes.size(); offset += kMaxUpMessageBytes) {
        const QByteArray part
            = offset == 0 && bytes.size() <= kMaxUpMessageBytes ? bytes : bytes.mid(offset, kMaxUpMessageBytes);
        m_link.Publish(device.upTopic, part);
        ++m_counters.upMessages;
        m_counters.upBytes += static_cast<quint64>(part.size());
    }
}

void Gateway::DeviceLeft(ClientId client)
{
    const auto it = m_devices.find(client);
    if (it == m_devices.end())
        return;
    const Device& device = it->second;
    if (device.registered) {
        const QDateTime now = Now();
        m_link.PublishState(device.statusTopic,
                            StatusJson(false, now, device.address, device.unit, device.registration, 0));
        RememberDeparted(device, now);
        // Releasing the id lets another device take it. The dirty mark is dropped because the
        // status just published is current.
        m_clientById.remove(device.id);
        m_registry.Release(device.id);
        m_dirty.remove(device.id);
        --m_counters.devicesRegistered;
    }
    m_devices.erase(it);
    --m_counters.devicesConnected;
}

std::optional<QString> Gateway::IdOf(ClientId client) const
{
    const auto it = m_devices.find(client);
    if (it == m_devices.end() || !it->second.registered)
        return std::nullopt;
    return it->second.id;
}

Gateway::Counters Gateway::GetCounters() const
{
    Counters counters = m_counters;
    counters.link = m_link.GetCounters();
    return counters;
}

QString Gateway::StatusLine() const
{
    const Counters c = GetCounters();
    QString broker;
    switch (c.link.state) {
    case MqttLink::State::Stopped: broker = QStringLiteral("stopped"); break;
    case MqttLink::State::Connecting: broker = QStringLiteral("connecting"); break;
    case MqttLink::State::Connected: broker = QStringLiteral("connected"); break;
    // A link waiting to reconnect is shown as "disconnected".
    case MqttLink::State::Waiting: broker = QStringLiteral("disconnected"); break;
    case MqttLink::State::Stopping: broker = QStringLiteral("stopping"); break;
    }
    return QStringLiteral("devices %1 (%2 registered), up %3, down %4, dropped: buffer %5, downlink %6; "
                          "broker %7, %8 waiting")
        .arg(c.devicesConnected)
        .arg(c.devicesRegistered)
        .arg(c.upMessages)
        .arg(c.downMessages)
        .arg(c.link.dropped)
        .arg(c.downDropped)
        .arg(broker)
        .arg(c.link.waiting);
}

QByteArray Gateway::StatusJson(bool online, const QDateTime& since, const QString& address,
                               const std::optional<QString>& unit, const QByteArray& registration, quint64 downDropped)
{
    QJsonObject status;
    status.insert(QStringLiteral("state"), online ? QStringLiteral("online") : QStringLiteral("offline"));
    status.insert(QStringLiteral("since"), since.toUTC().toString(Qt::ISODateWithMs));
    status.insert(QStringLiteral("address"), address);
    status.insert(QStringLiteral("unit"), unit ? QJsonValue(*unit) : QJsonValue(QJsonValue::Null));
    // Binary registrations are shown as hex limited to kRegistrationShownBytes, and text ones
    // whole.
    status.insert(QStringLiteral("registration"), TopicId::Describe(registration, kRegistrationShownBytes));
    status.insert(QStringLiteral("registrationFormat"),
                  TopicId::IsText(registration) ? QStringLiteral("text") : QStringLiteral("hex"));
    status.insert(QStringLiteral("downDropped"), static_cast<qint64>(downDropped));
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

void Gateway::Register(ClientId client, Device& device, const QByteArray& registration)
{
    // The registration block itself is never published on the up topic.
    device.registered = true;
    // Acquire keeps the id unique among connected devices, so two devices with the same
    // registration get different ids.
    device.id = m_registry.Acquire(TopicId::FromRegistration(registration));
    device.upTopic = GatewayTopics::Up(m_prefix, device.id);
    device.statusTopic = GatewayTopics::Status(m_prefix, device.id);
    device.unit = m_unitLookup ? m_unitLookup(registration) : std::nullopt;
    // Text is kept whole; binary bytes are cut to what the status shows.
    device.registration = TopicId::IsText(registration) ? registration : registration.left(kRegistrationShownBytes);
    device.since = Now();
    m_clientById.insert(device.id, client);
    // An id that comes back is no longer departed, so its later drops count against the live
    // device.
    m_departed.remove(device.id);
    ++m_counters.devicesRegistered;
    PublishStatus(device);
    Q_EMIT DeviceRegistered(client, device.id);
}

void Gateway::OnDownlink(const QByteArray& topic, const QByteArray& payload, bool retained)
{
    if (!m_running)
        return;
    const std::optional<QString> id = GatewayTopics::DownId(m_prefix, topic);
    // Example: with prefix "plant", topic "plant/dtu1/down" gives "dtu1". The message is delivered
    // only if a registered device holds that id.
    const auto client = id ? m_clientById.constFind(*id) : m_clientById.constEnd();
    if (client != m_clientById.constEnd()) {
        Device& device = m_devices.at(*client);
        // A retained message is never written. A failed write counts as a drop too, and either
        // case republishes the device's status.
        if (!retained && m_send && m_send(*client, payload)) {
            ++m_counters.downMessages;
            m_counters.downBytes += static_cast<quint64>(payload.size());
            return;
        }
        ++device.downDropped;
        MarkDirty(device.id);
    } else if (id && m_departed.contains(*id)) {
        ++m_departed[*id].downDropped;
        MarkDirty(*id);
    }
    ++m_counters.downDropped;
}

void Gateway::PublishStatus(const Device& device)
{
    m_link.PublishState(
        device.statusTopic,
        StatusJson(true, device.since, device.address, device.unit, device.registration, device.downDropped));
}

void Gateway::RememberDeparted(const Device& device, const QDateTime& left)
{
    Departed departed;
    departed.address = device.address;
    departed.statusTopic = device.statusTopic;
    departed.registration = device.registration;
    departed.unit = device.unit;
    departed.since = left;
    // The generation tags this departure, so older queue entries for the same id can be told apart
    // as stale.
    departed.generation = ++m_generation;
    m_departed.insert(device.id, departed);
    m_departedOrder.emplace_back(device.id, departed.generation);
    const auto current = [this](const std::pair<QString, quint64>& entry) {
        const auto it = m_departed.constFind(entry.first);
        return it != m_departed.constEnd() && it->generation == entry.second;
    };
    // Evicts the oldest departures until at most kDepartedKept remain. Stale entries are popped
    // without removing anything.
    while (m_departed.size() > kDepartedKept && !m_departedOrder.empty()) {
        if (current(m_departedOrder.front())) {
            m_departed.remove(m_departedOrder.front().first);
            m_dirty.remove(m_departedOrder.front().first);
        }
        m_departedOrder.pop_front();
    }
    // Devices that come back leave stale entries behind; keep the list near the map's size.
    if (m_departedOrder.size() > 2 * static_cast<size_t>(kDepartedKept)) {
        std::deque<std::pair<QString, quint64>> kept;
        for (const auto& entry : m_departedOrder) {
            if (current(entry))
                kept.push_back(entry);
        }
        m_departedOrder.swap(kept);
    }
}

void Gateway::MarkDirty(const QString& id)
{
    m_dirty.insert(id);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void Gateway::FlushDirty()
{
    // The pending set is taken first, so ids marked during this flush start a new batch. clear
    // leaves m_dirty empty whatever the move left in it.
    const QSet<QString> dirty = std::move(m_dirty);
    m_dirty.clear();
    for (const QString& id : dirty) {
        // A live device gets an online status. A departed one gets its offline status, and an id
        // that has been forgotten is skipped.
        const auto client = m_clientById.constFind(id);
        if (client != m_clientById.constEnd()) {
            PublishStatus(m_devices.at(*client));
            continue;
        }
        const auto departed = m_departed.constFind(id);
        if (departed != m_departed.constEnd())
            m_link.PublishState(departed->statusTopic,
                                StatusJson(false, departed->since, departed->address, departed->unit,
                                           departed->registration, departed->downDropped));
    }
}
