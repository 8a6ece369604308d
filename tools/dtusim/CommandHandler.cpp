/*
 * Turns the bytes written to the configuration port into answered lines. Receive gathers bytes in
 * m_line until "\r\n", answers an overlong line once and discards it up to its end, and passes
 * each complete line to HandleLine. HandleLine checks the "QK+" frame and the command name before
 * HandleCommand answers. EnterConfigMode must come first, since Receive handles nothing outside
 * configuration mode. SAVE and QUIT leave that mode, and LOGIN with the security code gates every
 * other command.
 */
#include "CommandHandler.h"

#include "DeviceModel.h"
#include "StateFile.h"

namespace {

constexpr char kOk[] = "OK\r\n";
constexpr char kError[] = "ERROR\r\n";
constexpr char kLoginOut[] = "+LOGIN OUT\r\n";

// Only A to Z pass, so a lowercase name such as "login" is answered with ERROR.
bool IsCommandName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

}  // namespace

CommandHandler::CommandHandler(DeviceModel* model, StateFile* store, const DeviceOptions& options)
    : m_model(model), m_store(store), m_options(options)
{
}

QByteArray CommandHandler::EnterConfigMode()
{
    m_inConfig = true;
    m_loggedIn = false;
    m_line.clear();
    m_discarding = false;
    return "+LOGIN IN\r\n";
}

QList<CommandHandler::Outcome> CommandHandler::Receive(const QByteArray& bytes)
{
    QList<Outcome> outcomes;
    qsizetype pos = 0;
    while (m_inConfig && pos < bytes.size()) {
        // A CR that ended the previous chunk pairs with an LF that starts this one.
        const qsizetype lf = bytes.indexOf('\n', pos);
        const qsizetype stop = lf < 0 ? bytes.size() : lf + 1;
        m_line.append(bytes.constData() + pos, stop - pos);
        pos = stop;
        if (!m_line.endsWith("\r\n")) {
            // A bare LF ends nothing: the line is malformed and is answered when it ends.
            if (!m_discarding && m_line.size() > kMaxLineBytes) {
                m_discarding = true;
                outcomes.append({QByteArray(), kError, Action::None});
            }
            if (m_discarding)
                m_line = m_line.endsWith('\r') ? QByteArray("\r") : QByteArray();
            continue;
        }
        QByteArray line = m_line;
        m_line.clear();
        line.chop(2);
        if (m_discarding) {
            m_discarding = false;
            continue;
        }
        // A long line that arrives whole with its "\r\n" skips the buffering check above and is
        // refused here.
        if (line.size() > kMaxLineBytes) {
            outcomes.append({QByteArray(), kError, Action::None});
            continue;
        }
        // For example, "QK+VER\r\nQK+" gives one outcome for VER and keeps "QK+" for the next
        // chunk.
        outcomes.append(HandleLine(line));
    }
    // After a save or a quit the device restarts; whatever followed is not configuration.
    if (!m_inConfig)
        m_line.clear();
    return outcomes;
}

QByteArray CommandHandler::ExpirePartialLine()
{
    if (!HasPartialLine())
        return QByteArray();
    const bool alreadyAnswered = m_discarding;
    m_line.clear();
    m_discarding = false;
    // A skipped overlong line already got its ERROR when it passed the limit.
    return alreadyAnswered ? QByteArray() : QByteArray(kError);
}

CommandHandler::Outcome CommandHandler::HandleLine(const QByteArray& line)
{
    // The CR and LF checks catch lines that swallowed a bare LF, such as "QK+VER\nQK+READ" ended
    // by "\r\n".
    if (!line.startsWith("QK+") || line.contains('\r') || line.contains('\n'))
        return {QByteArray(), kError, Action::None};
    const QByteArray body = line.mid(3);
    const qsizetype eq = body.indexOf('=');
    const QByteArray name = eq < 0 ? body : body.left(eq);
    if (!IsCommandName(name))
        return {QByteArray(), kError, Action::None};
    const QByteArray value = eq < 0 ? QByteArray() : body.mid(eq + 1);
    return HandleCommand(name, eq >= 0, value);
}

CommandHandler::Outcome CommandHandler::HandleCommand(const QByteArray& name, bool hasValue, const QByteArray& value)
{
    // Every path that sets no other reply answers ERROR, including unknown names, a missing login
    // and TEST while a test is running.
    Outcome out{name, kError, Action::None};
    if (name == "LOGIN") {
        if (!hasValue)
            return out;
        // A wrong code also logs out a session that was logged in.
        m_loggedIn = value == m_options.securityCode;
        out.reply = m_loggedIn ? "+LOGIN:OK\r\n" : "+LOGIN:NG\r\n";
        return out;
    }
    if (!m_loggedIn)
        return out;

    if (DeviceModel::IsKey(name)) {
        if (hasValue && m_model->Set(name, value))
            out.reply = kOk;
        return out;
    }
    if (name == "READ") {
        // READ answers "QK+READ" and "QK+READ=2"; any other value gets ERROR.
        if (!hasValue || value == "2")
            out.reply = m_model->ReadBackLines() + "+READ:OK\r\n";
        return out;
    }
    if (hasValue)
        return out;  // no other request carries a value

    const bool noSim = m_options.sim == DeviceOptions::Sim::Missing;
    const bool badSim = m_options.sim == DeviceOptions::Sim::Invalid;
    if (name == "VER") {
        out.reply = "+VER:" + m_options.versionText + "\r\n";
    } else if (name == "STATUS") {
        // Without a SIM card the modem camps on no network: signal word "ZER".
        const QByteArray signal = noSim ? QByteArray("ZER") : m_options.signal;
        out.reply = "+STATUS:" + signal + ',' + m_options.temperature + ',' + m_options.voltage + ',' + m_options.imei
            + "\r\n";
    } else if (name == "TEL") {
        // The device texts its own number to DUSER; that needs a working SIM.
        out.reply = noSim ? "+ERROR:NO SIMCARD\r\n" : badSim ? "+ERROR:INVALID SIMCARD\r\n" : kOk;
    } else if (name == "IPADD") {
        out.reply = "+IPADD:" + m_localAddress + "\r\n";
    } else if (name == "TEST") {
        if (noSim) {
            out.reply = "+ERROR:NO SIMCARD\r\n";
        } else if (badSim) {
            out.reply = "+ERROR:INVALID SIMCARD\r\n";
        } else if (!m_testRunning) {
            // The reply is empty because the caller starts the test and the test reports its own
            // progress.
            out.reply.clear();
            out.action = Action::StartTest;
        }
    } else if (name == "SAVE") {
        // Without a state file, SAVE counts as done and the device restarts without storing
        // anything.
        if (m_store && !m_store->Save(*m_model)) {
            out.reply = "+SAVE:NG\r\n";
        } else {
            out.reply = QByteArray(kOk) + kLoginOut;
            out.action = Action::Restart;
            m_inConfig = false;
            m_loggedIn = false;
        }
    } else if (name == "RESET") {
        m_model->RestoreFactoryDefaults();
        out.reply = "+RESET:OK\r\n";
    } else if (name == "QUIT") {
        out.reply = kLoginOut;
        out.action = Action::LeaveConfig;
        m_inConfig = false;
        m_loggedIn = false;
    }
    return out;
}
