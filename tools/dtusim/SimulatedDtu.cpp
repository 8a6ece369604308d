/*
 * Routes the unit's serial bytes between the command handler, the network test and the center
 * link, and decides which of them is active. In configuration mode input goes to CommandHandler
 * and its outcomes are applied in order; in run mode input goes straight to CenterLink. The
 * handler edits m_model, StateFile loads and saves it, and NetworkTest and CenterLink read it when
 * they start. PressKey and EnterRunMode both abort the test, clear the handler's test flag and
 * stop the partial-line timer before the new mode begins.
 */
#include "SimulatedDtu.h"

#include "CenterLink.h"
#include "NetworkTest.h"

// m_handler is given pointers to m_model and m_store, which are declared before it and so are
// already constructed.
SimulatedDtu::SimulatedDtu(const DeviceOptions& options, const QString& statePath, QObject* parent)
    : QObject(parent), m_store(statePath), m_handler(&m_model, &m_store, options),
      m_test(new NetworkTest(options, this)), m_link(new CenterLink(options, this))
{
    // Progress lines go out with an empty command, so they are not timed as answers to a request.
    connect(m_test, &NetworkTest::Progress, this,
            [this](const QByteArray& line) { Q_EMIT SerialOutput(line, QByteArray()); });
    connect(m_test, &NetworkTest::AddressObtained, this,
            [this](const QByteArray& address) { m_handler.SetLocalAddress(address); });
    connect(m_test, &NetworkTest::Finished, this, [this](bool passed) {
        m_handler.SetTestRunning(false);
        Q_EMIT Note(passed ? QStringLiteral("network test passed") : QStringLiteral("network test failed"));
    });
    connect(m_link, &CenterLink::DataReceived, this, &SimulatedDtu::CenterData);
    connect(m_link, &CenterLink::Note, this, &SimulatedDtu::Note);
    connect(m_link, &CenterLink::Connected, this, [this, options] { m_handler.SetLocalAddress(options.localAddress); });

    m_lineTimer.setSingleShot(true);
    m_lineTimer.setInterval(kLineTimeoutMs);
    // The timer runs only while a partial line is pending; when it fires, the handler gives that
    // line up and any reply goes out untimed.
    connect(&m_lineTimer, &QTimer::timeout, this, [this] {
        const QByteArray reply = m_handler.ExpirePartialLine();
        if (!reply.isEmpty())
            Q_EMIT SerialOutput(reply, QByteArray());
    });
}

SimulatedDtu::~SimulatedDtu() = default;

Result<> SimulatedDtu::LoadStorage()
{
    int rejected = 0;
    if (const Result<> loaded = m_store.Load(&m_model, &rejected); !loaded)
        return Result<>::Failure(
            QStringLiteral("cannot read the state file %1: %2").arg(m_store.Path(), loaded.error()));
    // A partly refused file counts as a failure even though the read itself succeeded: in that
    // case the model holds only the accepted lines over factory defaults.
    if (rejected > 0) {
        return Result<>::Failure(QStringLiteral("the state file %1 is damaged: %2 of its lines are no parameter the "
                                                "unit takes; fix or remove it")
                                     .arg(m_store.Path())
                                     .arg(rejected));
    }
    return Result<>::Success();
}

void SimulatedDtu::PowerOn(bool runMode)
{
    if (runMode)
        EnterRunMode();
    else
        PressKey();
}

void SimulatedDtu::PressKey()
{
    // The link stops first, so no later serial input or console data reaches the center once
    // configuration mode is announced.
    m_link->Stop();
    m_test->Abort();
    m_handler.SetTestRunning(false);
    m_lineTimer.stop();
    Q_EMIT Note(QStringLiteral("configuration mode"));
    Q_EMIT SerialOutput(m_handler.EnterConfigMode(), QByteArray());
}

bool SimulatedDtu::IsImei(const QByteArray& text)
{
    if (text.size() != 15)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QByteArray SimulatedDtu::NextImei(const QByteArray& imei)
{
    QByteArray next = imei;
    // Adds one with carry from the last digit: "868120034567899" gives "868120034567900".
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    // Only an all-'9' string reaches this line; it comes back as all zeros of the same length.
    return next;
}

void SimulatedDtu::NextUnit()
{
    // The IMEI is taken from the handler, so each call counts on from the previous unit.
    const QByteArray imei = NextImei(m_handler.Options().imei);
    m_handler.SetImei(imei);
    // A unit fresh from the factory: its own parameters and no network address yet.
    m_model.RestoreFactoryDefaults();
    m_handler.SetLocalAddress("0.0.0.0");
    // A failed save is only reported: the new unit carries on with its factory values in memory.
    if (const Result<> stored = m_store.Save(m_model); !stored)
        Q_EMIT Note(QStringLiteral("the next unit's factory values are not stored: ") + stored.error());
    Q_EMIT Note(QStringLiteral("next unit, IMEI %1").arg(QString::fromLatin1(imei)));
    PressKey();
}

bool SimulatedDtu::InRunMode() const { return m_link->IsRunning(); }

void SimulatedDtu::ReceiveSerial(const QByteArray& bytes)
{
    if (!m_handler.InConfigMode()) {
        // At work the serial port carries the field device's data.
        m_link->SendData(bytes);
        return;
    }
    // One read may hold several lines, so all outcomes are applied in order.
    const QList<CommandHandler::Outcome> outcomes = m_handler.Receive(bytes);
    for (const CommandHandler::Outcome& outcome : outcomes)
        Apply(outcome);
    // The timer restarts on every chunk, so the timeout counts from the last byte. The mode is
    // checked again because an outcome may have left configuration mode.
    if (m_handler.InConfigMode() && m_handler.HasPartialLine())
        m_lineTimer.start();
    else
        m_lineTimer.stop();
}

void SimulatedDtu::SendConsoleData(const QByteArray& data)
{
    // In configuration mode, console data is dropped.
    if (m_link->IsRunning())
        m_link->SendData(data);
}

void SimulatedDtu::Apply(const CommandHandler::Outcome& outcome)
{
    // The reply goes out before its action, so the acknowledgement of a test request leaves ahead
    // of the first "+TEST:" line, which Start emits at once.
    Q_EMIT SerialOutput(outcome.reply, outcome.command);
    switch (outcome.action) {
    case CommandHandler::Action::None: break;
    case CommandHandler::Action::StartTest:
        m_handler.SetTestRunning(true);
        m_test->Start(m_model);
        break;
    case CommandHandler::Action::Restart:
        Q_EMIT Note(QStringLiteral("parameters saved; restarting"));
        EnterRunMode();
        break;
    case CommandHandler::Action::LeaveConfig:
        // Changes that were not saved do not survive leaving configuration mode. Storage
        // that cannot be read now keeps the parameters in memory, and it is not replaced.
        if (const Result<> loaded = LoadStorage(); !loaded)
            Q_EMIT Note(loaded.error());
        EnterRunMode();
        break;
    }
}

void SimulatedDtu::EnterRunMode()
{
    m_test->Abort();
    m_handler.SetTestRunning(false);
    m_lineTimer.stop();
    Q_EMIT Note(QStringLiteral("run mode"));
    m_link->Start(m_model);
}
