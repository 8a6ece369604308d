/*
 * Keeps one broker connection alive over libmosquitto without the library's own loop. Start checks
 * the options and calls Attempt, which builds a new client, sets its callbacks and socket
 * notifiers and starts an asynchronous connect. Each notifier or timer slot makes one library
 * call, during which the static callbacks only record notes (m_connackOk, m_lost, m_acked,
 * m_received). Settle then acts on those notes: it emits signals, maps acknowledgements back into
 * the UplinkBuffer and lets Pump hand over waiting messages. A loss goes through HandleLost and
 * Teardown to a doubling retry, while Stop flushes, publishes "offline", disconnects and ends in
 * FinishStop.
 */
#include "MqttLink.h"

#include "GatewayTopics.h"
#include "MqttCredentials.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mosquitto.h>
#include <mutex>

namespace {

// Why a CA file cannot serve (the reason after "the CA file NAME"), or an empty text. The
// library reads it only at connect time and then fails every attempt alike, so a wrong file
// (a key, the password file, a folder) is refused at start instead.
QString CheckCaFile(const QString& path)
{
    // The system's whole bundle is about 200 KiB.
    constexpr qint64 kMaxCaFileBytes = 16 * 1024 * 1024;
    // The checks run from cheapest to costliest, so a folder fails at isFile and is never opened,
    // and a file that cannot be opened fails before any read.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (!info.isFile())
        return QStringLiteral("is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read: ") + file.errorString();
    // At most kMaxCaFileBytes are read, so a certificate header lying past the first 16 MiB is not
    // seen.
    const QByteArray text = file.read(kMaxCaFileBytes);
    // Accepts the three PEM certificate headers (plain, TRUSTED, X509). fromLatin1 maps every byte
    // to one character, so a binary file still converts and just fails the match. The static
    // expression is compiled once.
    static const QRegularExpression certificate(QStringLiteral("-----BEGIN (TRUSTED |X509 )?CERTIFICATE-----"));
    if (!certificate.match(QString::fromLatin1(text)).hasMatch())
        return QStringLiteral("holds no PEM certificate");
    return QString();
}

// Used when --mqtt-buffer gives only COUNT, e.g. "500" means 500 messages or 16 MiB.
constexpr qsizetype kDefaultBufferBytes = 16 * 1024 * 1024;
// No uplink message is larger (Gateway splits bigger blocks), so a smaller byte bound could
// never hold one.
constexpr qsizetype kMinBufferBytes = 64 * 1024;
// The upper limit for COUNT in ParseBufferOption.
constexpr qsizetype kMaxBufferCount = 100000000;
// Start refuses keepalives outside 5 to 65535 s; 65535 is the largest value MQTT's two-byte
// keepalive field can carry.
constexpr int kMinKeepAliveSeconds = 5;
constexpr int kMaxKeepAliveSeconds = 65535;
// Sent as payloads without the terminating NUL (sizeof - 1), so "online" is 6 bytes and "offline"
// 7.
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

void InitLibrary()
{
    // Each Start calls this, including a restart after Stop, but the library is set up only once
    // per process.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// True for results that say the library refused this one message, not that the connection
// failed.
bool IsMessageFault(int rc)
{
    // Pump drops only the message for these codes. Any other code, such as a missing connection or
    // an errno failure, ends the connection, and the message goes back to waiting.
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_NOMEM: return true;
    default: return false;
    }
}

// A byte count with an optional K, M or G (powers of 1024), or -1.
qsizetype ParseBytes(QString text)
{
    // Example: "16M" gives unit 1048576 and text "16", so the result is 16777216; "5k" gives 5120.
    // "M" alone chops to an empty text and fails toLongLong.
    qsizetype unit = 1;
    if (text.endsWith(QLatin1Char('K'), Qt::CaseInsensitive))
        unit = 1024;
    else if (text.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        unit = 1024 * 1024;
    else if (text.endsWith(QLatin1Char('G'), Qt::CaseInsensitive))
        unit = 1024 * 1024 * 1024;
    if (unit != 1)
        text.chop(1);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The value > max/unit test refuses a count whose product would overflow before the multiply
    // is done. The leading '+' check exists because toLongLong accepts "+5".
    if (!ok || value < 0 || value > std::numeric_limits<qsizetype>::max() / unit || text.startsWith(QLatin1Char('+')))
        return -1;
    return static_cast<qsizetype>(value) * unit;
}

}  // namespace

std::optional<MqttLink::Endpoint> MqttLink::ParseUrl(const QString& url, QString* error)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        *error = QStringLiteral("the broker URL \"%1\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]").arg(url);
        return std::nullopt;
    }
    // A user or password in the URL is refused outright rather than ignored.
    if (!parsed.userInfo().isEmpty()) {
        *error = QStringLiteral("the broker URL holds a user name or password; put them in a credentials file");
        return std::nullopt;
    }
    if (parsed.host().isEmpty() || (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/"))
        || parsed.hasQuery() || parsed.hasFragment()) {
        *error = QStringLiteral("the broker URL \"%1\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]").arg(url);
        return std::nullopt;
    }
    Endpoint endpoint;
    endpoint.tls = scheme == QLatin1String("mqtts");
    endpoint.host = parsed.host();
    // port(default) returns the default only when the URL names no port. An explicit ":0" yields 0
    // and is refused below.
    endpoint.port = parsed.port(endpoint.tls ? kDefaultTlsPort : kDefaultPort);
    if (endpoint.port < 1 || endpoint.port > 65535) {
        *error = QStringLiteral("the broker port of \"%1\" is not 1-65535").arg(url);
        return std::nullopt;
    }
    return endpoint;
}

std::optional<UplinkBuffer::Limits> MqttLink::ParseBufferOption(const QString& text, QString* error)
{
    // Examples: "100" gives count 100 and 16 MiB. "100,1M" gives count 100 and 1048576 bytes.
    // "100,32K" parses but fails the minimum below. "1,2,3" or an empty text fails the format
    // check.
    const QStringList parts = text.split(QLatin1Char(','));
    UplinkBuffer::Limits limits;
    limits.maxBytes = kDefaultBufferBytes;
    bool ok = parts.size() <= 2;
    if (ok) {
        const qlonglong count = parts[0].toLongLong(&ok);
        ok = ok && count >= 1 && count <= kMaxBufferCount && !parts[0].startsWith(QLatin1Char('+'));
        // The cast is harmless when parsing failed, because ok is false and the limits are never
        // returned.
        limits.maxCount = static_cast<qsizetype>(count);
    }
    if (ok && parts.size() == 2) {
        limits.maxBytes = ParseBytes(parts[1]);
        ok = limits.maxBytes >= 0;
    }
    if (!ok) {
        *error = QStringLiteral("the buffer bound \"%1\" is not COUNT[,BYTES] (COUNT 1-%2; BYTES may end in K, M or G)")
                     .arg(text)
                     .arg(kMaxBufferCount);
        return std::nullopt;
    }
    if (limits.maxBytes < kMinBufferBytes) {
        *error = QStringLiteral("the buffer's byte bound is below %1 bytes, the largest uplink message")
                     .arg(kMinBufferBytes);
        return std::nullopt;
    }
    return limits;
}

// The timers are wired once here; every later attempt reuses them. The retry timer calls Attempt
// directly.
MqttLink::MqttLink(QObject* parent) : QObject(parent)
{
    m_miscTimer.setInterval(kMiscIntervalMs);
    connect(&m_miscTimer, &QTimer::timeout, this, &MqttLink::OnMisc);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttLink::Attempt);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &MqttLink::OnConnectTimeout);
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, &MqttLink::OnStopDeadline);
}

// The notifiers are deleted before the library object, which owns the descriptor they watch.
MqttLink::~MqttLink()
{
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

// All option checks run before m_options, the endpoint and the buffer limits are stored and before
// any attempt, so a failure leaves the link Stopped.
Result<> MqttLink::Start(const Options& options, QString* warning)
{
    if (m_state != State::Stopped)
        return Result<>::Failure(QStringLiteral("the broker link is already started"));
    QString error;
    const std::optional<Endpoint> endpoint = ParseUrl(options.url, &error);
    if (!endpoint)
        return Result<>::Failure(error);
    error = GatewayTopics::CheckPrefix(options.topicPrefix);
    if (!error.isEmpty())
        return Result<>::Failure(error);
    if (options.keepAliveSeconds < kMinKeepAliveSeconds || options.keepAliveSeconds > kMaxKeepAliveSeconds)
        return Result<>::Failure(
            QStringLiteral("the keepalive is not %1-%2 s").arg(kMinKeepAliveSeconds).arg(kMaxKeepAliveSeconds));
    if (options.buffer.maxCount < 1 || options.buffer.maxBytes < kMinBufferBytes)
        return Result<>::Failure(
            QStringLiteral("the buffer bound is below 1 message or %1 bytes").arg(kMinBufferBytes));
    // Each reconnect delay and the connect timeout must be at least 1 ms, and the maximum delay
    // may not be below the minimum.
    if (options.retryMinMs < 1 || options.retryMaxMs < options.retryMinMs || options.connectTimeoutMs < 1)
        return Result<>::Failure(QStringLiteral("the reconnect times are not 0 < minimum <= maximum"));
    m_hasCredentials = false;
    if (!options.credentialsFile.isEmpty()) {
        QString note;
        const std::optional<MqttCredentials> credentials
            = MqttCredentials::Read(options.credentialsFile, &error, &note);
        if (!credentials)
            return Result<>::Failure(error);
        if (warning)
            *warning = note;
        m_user = credentials->user;
        m_password = credentials->password;
        m_hasCredentials = true;
    }
    // The CA file is checked only for mqtts; for mqtt a given caFile is neither read nor used.
    if (endpoint->tls && !options.caFile.isEmpty()) {
        const QString problem = CheckCaFile(options.caFile);
        if (!problem.isEmpty())
            return Result<>::Failure(QStringLiteral("the CA file %1 %2").arg(options.caFile, problem));
    }

    m_options = options;
    m_endpoint = *endpoint;
    // Example: host name "lab1" and process id 4242 give "hostbench-lab1-4242".
    m_clientId = options.clientId.isEmpty() ? QStringLiteral("hostbench-%1-%2")
                                                  .arg(QSysInfo::machineHostName())
                                                  .arg(QCoreApplication::applicationPid())
                                                  .toUtf8()
                                            : options.clientId.toUtf8();
    m_gatewayTopic = GatewayTopics::GatewayStatus(options.topicPrefix);
    m_downFilter = GatewayTopics::DownFilter(options.topicPrefix);
    m_buffer.SetLimits(options.buffer);
    m_retryDelayMs = options.retryMinMs;
    InitLibrary();
    // The first attempt starts synchronously, so StateChanged(Connecting) is emitted before Start
    // returns.
    Attempt();
    return Result<>::Success();
}

void MqttLink::Stop(int flushTimeoutMs)
{
    // Stopped emits Stopped at once, so a caller waiting for the signal always gets one, and
    // Stopping ignores the call. Connected queues a retained "offline" behind what waits and
    // flushes until the deadline. Connecting and Waiting have nowhere to flush, so they finish at
    // once and drop the buffer.
    switch (m_state) {
    case State::Stopped: Q_EMIT Stopped(); return;
    case State::Stopping: return;
    case State::Connected:
        SetState(State::Stopping);
        PublishState(m_gatewayTopic, kOffline);
        m_stopTimer.start(flushTimeoutMs);
        Settle();
        return;
    case State::Connecting:
    case State::Waiting:
        SetState(State::Stopping);
        FinishStop();
        return;
    }
}

void MqttLink::Publish(const QByteArray& topic, const QByteArray& payload)
{
    // Settle hands the message to the library at once when connected and fewer than kMaxInFlight
    // are out; otherwise it waits in the buffer.
    m_buffer.PushUplink(topic, payload);
    Settle();
}

void MqttLink::PublishState(const QByteArray& topic, const QByteArray& payload)
{
    m_buffer.PushState(topic, payload);
    Settle();
}

MqttLink::Counters MqttLink::GetCounters() const
{
    Counters counters;
    counters.state = m_state;
    counters.connects = m_connects;
    counters.delivered = m_buffer.DeliveredCount();
    counters.dropped = m_buffer.Dropped();
    counters.statesDropped = m_buffer.StatesDropped();
    counters.waiting = m_buffer.WaitingCount();
    counters.inFlight = m_buffer.InFlightCount();
    counters.bufferedBytes = m_buffer.UplinkBytes();
    return counters;
}

// Clears the notes of the previous attempt so that an old refusal or log line does not describe
// this one.
void MqttLink::Attempt()
{
    m_connackOk = false;
    m_lost = false;
    m_lostReason.clear();
    m_refusal.clear();
    m_libraryError.clear();
    m_disconnectSent = false;
    SetState(State::Connecting);
    // A StateChanged handler may have called Stop, which has already torn down and moved the state
    // to Stopped.
    if (m_state != State::Connecting)
        return;  // a handler of the state change stopped the link

    // Asks for a clean session and passes this as the user data that every static callback casts
    // back.
    m_mosq = mosquitto_new(m_clientId.constData(), true, this);
    if (!m_mosq) {
        // Each early failure in Attempt notes a loss and settles, so HandleLost schedules the next
        // attempt with the usual back-off.
        NoteLost(
            QStringLiteral("the MQTT library cannot make a client: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        Settle();
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Device data are small and wait for nothing: Nagle's delay would only add latency.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    // One more than the buffer hands over, for the gateway's own status.
    mosquitto_max_inflight_messages_set(m_mosq, kMaxInFlight + 1);
    // A retained QoS 1 will with the same "offline" payload that Stop publishes itself.
    mosquitto_will_set(m_mosq, m_gatewayTopic.constData(), int(sizeof kOffline - 1), kOffline, 1, true);
    if (m_hasCredentials)
        mosquitto_username_pw_set(m_mosq, m_user.constData(), m_password.constData());
    if (m_endpoint.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        // With no CA file the operating system's certificate store is used.
        if (m_options.caFile.isEmpty())
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_options.caFile).constData(), nullptr, nullptr, nullptr,
                                   nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);  // 1: verify the broker's certificate
        if (rc != MOSQ_ERR_SUCCESS) {
            NoteLost(QStringLiteral("TLS cannot be set up: %1").arg(ErrorText(rc, errno)));
            Settle();
            return;
        }
    }
    mosquitto_connect_callback_set(m_mosq, &MqttLink::OnConnectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::OnDisconnectCallback);
    mosquitto_publish_callback_set(m_mosq, &MqttLink::OnPublishCallback);
    mosquitto_message_callback_set(m_mosq, &MqttLink::OnMessageCallback);
    // The library formats a log line for every packet when a log callback is set, so it is
    // set only while connecting, where its error lines explain a failure (TLS above all).
    mosquitto_log_callback_set(m_mosq, &MqttLink::OnLogCallback);

    // Resolves the host and starts the TCP connect on this thread; it returns before any CONNACK,
    // which arrives later through OnReadable and OnConnectCallback.
    const int rc = mosquitto_connect_async(m_mosq, m_endpoint.host.toUtf8().constData(), m_endpoint.port,
                                           m_options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        NoteLost(ErrorText(rc, errno));
        Settle();
        return;
    }
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        NoteLost(QStringLiteral("the MQTT library has no socket after connecting"));
        Settle();
        return;
    }
    // The notifiers watch the library's descriptor; Teardown deletes them before mosquitto_destroy
    // closes it.
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttLink::OnReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Left off here; Settle turns it on only while the library has output queued, since a writable
    // socket would otherwise signal constantly.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttLink::OnWritable);
    // The connect timer bounds the wait for CONNACK; the misc timer drives keepalive pings from
    // now on.
    m_connectTimer.start(m_options.connectTimeoutMs);
    m_miscTimer.start();
    // This Settle enables the write notifier, because the CONNECT packet is queued but not yet
    // written.
    Settle();
}

void MqttLink::OnReadable()
{
    // mosquitto_loop_read reads as many packets as the library has messages in flight, at
    // least one, then returns even when more wait. Each return to the event loop costs a
    // poll over every descriptor of the process (thousands of device sockets), so read on
    // until the socket is drained (the library leaves errno at EAGAIN then), within a bound
    // that keeps the devices' turn coming.
    for (int round = 0; round < kMaxReadRounds && m_mosq && !m_lost; ++round) {
        // Cleared so that a stale EAGAIN from an earlier call is not taken to mean the socket is
        // drained.
        errno = 0;
        const int rc = mosquitto_loop_read(m_mosq, 1);
        // Saved at once, since any later call may overwrite errno before ErrorText reads it.
        const int savedErrno = errno;
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!m_lost)
                NoteLost(ErrorText(rc, savedErrno));
            break;
        }
        // A negative socket means the library has closed it during the read.
        if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK || mosquitto_socket(m_mosq) < 0)
            break;
    }
    Settle();
}

void MqttLink::OnWritable()
{
    // Guards against a notice that arrives after Teardown has dropped the client.
    if (!m_mosq)
        return;
    const int rc = mosquitto_loop_write(m_mosq, 1);
    if (rc != MOSQ_ERR_SUCCESS && !m_lost)
        NoteLost(ErrorText(rc, errno));
    Settle();
}

void MqttLink::OnMisc()
{
    if (!m_mosq)
        return;
    // Sends a PINGREQ when the keepalive is due and notices a broker that stopped answering.
    const int rc = mosquitto_loop_misc(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS && !m_lost)
        NoteLost(ErrorText(rc, errno));
    Settle();
}

void MqttLink::OnConnectTimeout()
{
    // The timer may fire after the CONNACK has already moved the state on, and then nothing
    // happens.
    if (m_state != State::Connecting)
        return;
    // Noting a loss in Connecting leads HandleLost to tear down and retry with back-off.
    NoteLost(QStringLiteral("the broker did not accept the connection within %1 ms").arg(m_options.connectTimeoutMs));
    Settle();
}

void MqttLink::OnStopDeadline()
{
    // Ignored when the stop already ended through the disconnect callback.
    if (m_state != State::Stopping)
        return;
    // What has not gone within the time stays undelivered, possibly the "offline" status too.
    // No DISCONNECT then: the connection just closes, so the broker publishes the last will,
    // "offline", and the status does not stay "online".
    FinishStop();
}

// Each branch that did work sets again, because signals emitted here (StateChanged,
// MessageReceived) may call Publish or Stop. Their own Settle returns at once because of
// m_settling, so their work is picked up on the next round. The loop ends only when one round
// finds nothing to do.
void MqttLink::Settle()
{
    if (m_settling)
        return;
    m_settling = true;
    bool again = true;
    while (again) {
        again = false;
        if (m_connackOk) {
            m_connackOk = false;
            // A successful connect cancels the connect timeout and resets the back-off to its
            // minimum.
            m_connectTimer.stop();
            ++m_connects;
            m_retryDelayMs = m_options.retryMinMs;
            mosquitto_log_callback_set(m_mosq, nullptr);
            // Its message id is not recorded, so its PUBACK is skipped at the m_midSeq lookup
            // below, and the publish result is not checked.
            mosquitto_publish(m_mosq, nullptr, m_gatewayTopic.constData(), int(sizeof kOnline - 1), kOnline, 1, true);
            mosquitto_subscribe(m_mosq, nullptr, m_downFilter.constData(), 1);
            // Only a Connecting link becomes Connected here; any other state is left as it is.
            if (m_state == State::Connecting)
                SetState(State::Connected);
            again = true;
        }
        if (!m_acked.empty()) {
            // The notes are moved out before they are handled, and clear() makes sure the member
            // is empty for notes recorded meanwhile.
            const std::vector<int> acked = std::move(m_acked);
            m_acked.clear();
            for (const int mid : acked) {
                const auto it = m_midSeq.find(mid);
                if (it == m_midSeq.end())
                    continue;  // the gateway's own "online", which the buffer does not hold
                m_buffer.Delivered(*it);
                m_midSeq.erase(it);
            }
            again = true;
        }
        if (!m_received.empty()) {
            // Moved out first, because handlers of MessageReceived may trigger further library
            // activity.
            const std::vector<Received> received = std::move(m_received);
            m_received.clear();
            for (const Received& message : received)
                Q_EMIT MessageReceived(message.topic, message.payload, message.retained);
            again = true;
        }
        // A loss is handled before Pump, so nothing is published on a dead client. After
        // HandleLost m_mosq is null, so the next round skips the pump.
        if (m_lost) {
            HandleLost();
            again = true;
            continue;
        }
        if (m_mosq && (m_state == State::Connected || m_state == State::Stopping)) {
            Pump();
            if (m_lost) {
                again = true;
                continue;
            }
            // The DISCONNECT goes out only once per stop, and only after every waiting message has
            // been handed over and acknowledged.
            if (m_state == State::Stopping && !m_disconnectSent && !m_buffer.HasWaiting()
                && m_buffer.InFlightCount() == 0) {
                m_disconnectSent = true;
                // Writes the DISCONNECT now; the library reports the end through the disconnect
                // callback, which finishes the stop.
                const int rc = mosquitto_disconnect(m_mosq);
                if (rc != MOSQ_ERR_SUCCESS && !m_lost)
                    NoteLost(ErrorText(rc, errno));
                again = true;
            }
        }
    }
    // Evaluated after the loop, when the library's output queue reflects every publish made in it.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(m_mosq && mosquitto_want_write(m_mosq));
    m_settling = false;
}

void MqttLink::Pump()
{
    // Example: with 100 ids in m_midSeq nothing more is taken until acknowledgements in Settle
    // free slots. message->state doubles as the retain flag, so states are retained and device
    // data are not.
    while (!m_lost && m_midSeq.size() < kMaxInFlight) {
        const std::optional<UplinkBuffer::Message> message = m_buffer.TakeNext();
        if (!message)
            return;
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, message->topic.constData(), int(message->payload.size()),
                                         message->payload.constData(), 1, message->state);
        if (rc == MOSQ_ERR_SUCCESS) {
            // Keeps the library's id with the buffer's sequence, so the PUBACK callback's id can
            // mark the right message as delivered.
            m_midSeq.insert(mid, message->seq);
        } else if (IsMessageFault(rc)) {
            // The buffer drops a message the library refuses, so one bad message cannot block the
            // queue.
            m_buffer.Reject(message->seq);
        } else {
            // The message stays in flight in the buffer and goes back to waiting with the rest.
            NoteLost(ErrorText(rc, errno));
        }
    }
}

void MqttLink::NoteLost(const QString& reason)
{
    // Only the first reason is kept; errors that follow from the same failure do not overwrite the
    // cause.
    if (m_lost)
        return;
    m_lost = true;
    m_lostReason = reason;
}

void MqttLink::Teardown()
{
    m_connectTimer.stop();
    m_miscTimer.stop();
    // The notifiers go before the library closes the descriptor they watch.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    // Message ids belong to the destroyed client and a new client starts them again, so the old
    // mapping is discarded together with the pending acknowledgements.
    m_midSeq.clear();
    m_acked.clear();
    m_connackOk = false;
    m_buffer.ReturnInFlight();
}

void MqttLink::HandleLost()
{
    // Cleared first, so Settle's loop does not handle the same loss twice.
    m_lost = false;
    // A broker's CONNACK refusal text is preferred over the generic loss text that follows it.
    const QString reason = m_refusal.isEmpty() ? m_lostReason : m_refusal;
    Teardown();
    if (m_state == State::Stopping || m_state == State::Stopped) {
        FinishStop();
        return;
    }
    // The retry is set before the state is told, so a handler that stops the link cancels it.
    m_retryTimer.start(m_retryDelayMs);
    // With minimum 1000 and maximum 30000 the waits run 1000, 2000, 4000, 8000, 16000, 30000,
    // 30000 ms.
    m_retryDelayMs = qMin(m_retryDelayMs * 2, m_options.retryMaxMs);
    SetState(State::Waiting, reason);
}

void MqttLink::FinishStop()
{
    m_stopTimer.stop();
    m_retryTimer.stop();
    Teardown();
    m_lost = false;
    // Messages still waiting at the end of a stop are dropped, not kept for a later Start.
    m_buffer.Clear();
    SetState(State::Stopped);
    Q_EMIT Stopped();
}

void MqttLink::SetState(State state, const QString& reason)
{
    // A call with a reason is always emitted, even when the state does not change; a call without
    // one is emitted only on a real change.
    if (state == m_state && reason.isEmpty())
        return;
    m_state = state;
    Q_EMIT StateChanged(state, reason);
}

QString MqttLink::ErrorText(int rc, int savedErrno) const
{
    // For MOSQ_ERR_ERRNO the errno saved by the caller is used, since the current errno may have
    // changed since the failing call.
    QString text = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(savedErrno))
                                        : QString::fromUtf8(mosquitto_strerror(rc));
    // Example: a failed TLS handshake reads as the library's error text followed by its last error
    // log line in parentheses.
    if (!m_libraryError.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_libraryError);
    return text;
}

void MqttLink::OnConnectCallback(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<MqttLink*>(self);
    // Only notes the result; Settle acts on it after the library call that delivered the CONNACK
    // returns.
    if (rc == 0)
        link->m_connackOk = true;
    else
        link->m_refusal = QString::fromUtf8(mosquitto_connack_string(rc));
}

void MqttLink::OnDisconnectCallback(mosquitto*, void* self, int rc)
{
    // Saved before anything else can change errno.
    const int savedErrno = errno;
    auto* link = static_cast<MqttLink*>(self);
    // A success code follows the DISCONNECT sent by Settle, so in Stopping HandleLost goes on to
    // FinishStop.
    link->NoteLost(rc == MOSQ_ERR_SUCCESS ? QStringLiteral("disconnected") : link->ErrorText(rc, savedErrno));
}

void MqttLink::OnPublishCallback(mosquitto*, void* self, int mid)
{
    // Recorded only; Settle maps the id to a buffer sequence after the library call returns.
    static_cast<MqttLink*>(self)->m_acked.push_back(mid);
}

void MqttLink::OnMessageCallback(mosquitto*, void* self, const mosquitto_message* message)
{
    Received received;
    // Topic and payload are copied, because the library frees the message once the callback
    // returns.
    received.topic = QByteArray(message->topic);
    received.payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    received.retained = message->retain;
    static_cast<MqttLink*>(self)->m_received.push_back(std::move(received));
}

void MqttLink::OnLogCallback(mosquitto*, void* self, int level, const char* text)
{
    // Only error and warning lines are kept, and each one replaces the last, so ErrorText shows
    // the most recent.
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))
        static_cast<MqttLink*>(self)->m_libraryError = QString::fromUtf8(text);
}
