#include "NetworkTest.h"

#include "CenterNet.h"
#include "DeviceModel.h"

#include <QAbstractSocket>

NetworkTest::NetworkTest(const DeviceOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, &NetworkTest::EmitNext);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { Fail("GPRS CONNECT NG"); });
}

NetworkTest::~NetworkTest() { DropSocket(); }

void NetworkTest::Start(const DeviceModel& model)
{
    Abort();
    m_running = true;
    m_host = model.Value("PCENTERADDR");
    m_port = static_cast<quint16>(model.Number("PCENTERPORT"));
    m_udp = model.Value("PCENTERPROTOCOL") == "UDP";
    m_registration = model.PayloadBytes("REGDATA");

    // The modem's preparation steps, in the order the device reports them.
    for (const char* k : {"OK", "ON", "SHUT NET ON", "SHUT NET OK", "CGATT ON", "CGATT OK", "CSTT ON", "CSTT OK",
                          "CIICR ON", "CIICR OK", "CIFSR ON"})
        Queue(k);
    Queue("CIFSR OK");
    m_steps.last().then = [this] { Q_EMIT AddressObtained(m_options.localAddress); };
    // A step and its consequence leave together, so the tool sees them in one batch:
    // the address with the DNS set-up, DNS with the platform, the connection with the
    // registration packet, the result with the verdict.
    Queue("SET DNS ON", {}, true);
    Queue("SET DNS OK");
    Queue("GPRS PLAT OK", {}, true);
    Queue("GPRS CONNECT ON", [this] { Connect(); });
    // The first line goes out at once: the device acknowledges the request.
    EmitNext();
}

void NetworkTest::Abort()
{
    m_stepTimer.stop();
    m_connectTimer.stop();
    m_steps.clear();
    DropSocket();
    m_unwritten = 0;
    m_sent = false;
    m_running = false;
}

void NetworkTest::Queue(const QByteArray& keyword, std::function<void()> then, bool withPrevious)
{
    m_steps.append({keyword, std::move(then), withPrevious});
    if (m_running && !m_stepTimer.isActive() && m_steps.size() == 1)
        m_stepTimer.start(m_options.testStepMs);
}

void NetworkTest::EmitNext()
{
    if (m_steps.isEmpty())
        return;
    const Step step = m_steps.takeFirst();
    Q_EMIT Progress("+TEST:" + step.keyword + "\r\n");
    if (step.then)
        step.then();
    if (!m_steps.isEmpty() && m_steps.first().withPrevious) {
        EmitNext();
        return;
    }
    if (!m_steps.isEmpty() && !m_stepTimer.isActive())
        m_stepTimer.start(m_options.testStepMs);
}

void NetworkTest::Connect()
{
    if (!CenterNet::IsReachable(m_host, m_options.allowRemote)) {
        Fail("GPRS CONNECT NG");
        return;
    }
    m_socket = CenterNet::CreateSocket(m_udp, this);
    connect(m_socket, &QAbstractSocket::connected, this, &NetworkTest::OnConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &NetworkTest::OnSocketError);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this](qint64 n) {
        if (m_unwritten <= 0)
            return;
        m_unwritten -= n;
        if (m_unwritten <= 0) {
            m_sent = true;
            Queue("SENG REG OK");
            Queue(
                "PASS", [this] { Finish(true); }, true);
        }
    });
    m_connectTimer.start(m_options.connectTimeoutMs);
    m_socket->connectToHost(QString::fromUtf8(m_host), m_port);
}

void NetworkTest::OnConnected()
{
    m_connectTimer.stop();
    Queue("GPRS CONNECT OK");
    Queue(
        "SENG REG ON", [this] { SendRegistration(); }, true);
}

void NetworkTest::SendRegistration()
{
    if (!m_socket)
        return;
    if (m_registration.isEmpty()) {
        m_sent = true;
        Queue("SENG REG OK");
        Queue(
            "PASS", [this] { Finish(true); }, true);
        return;
    }
    m_unwritten = m_registration.size();
    if (m_socket->write(m_registration) != m_registration.size()) {
        m_unwritten = 0;
        Fail("SENG REG NG");
    }
}

void NetworkTest::OnSocketError()
{
    if (!m_running || m_sent)
        return;
    // Before the connection stands any error is a failed connect; after it, the packet did
    // not get through.
    const bool connected = !m_connectTimer.isActive();
    Fail(connected ? "SENG REG NG" : "GPRS CONNECT NG");
}

void NetworkTest::Fail(const QByteArray& ngKeyword)
{
    m_connectTimer.stop();
    m_unwritten = 0;
    DropSocket();
    m_steps.clear();
    Queue(ngKeyword);
    Queue(
        "FAIL", [this] { Finish(false); }, true);
}

void NetworkTest::Finish(bool passed)
{
    m_stepTimer.stop();
    m_steps.clear();
    if (m_socket) {
        // Let the registration packet leave before the test connection is closed.
        CenterNet::CloseGracefully(m_socket, this);
        m_socket = nullptr;
    }
    m_running = false;
    Q_EMIT Finished(passed);
}

void NetworkTest::DropSocket()
{
    if (!m_socket)
        return;
    CenterNet::CloseAtOnce(m_socket, this);
    m_socket = nullptr;
}
