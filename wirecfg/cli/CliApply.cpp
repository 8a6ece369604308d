/*
 * Applies a settings file to the connected device: the wanted values start as the device's current
 * values, then the file and then the unit's own values are laid over them, and only the parameters
 * that differ go to the device. Run drives the phases in the fixed order Write, Verify, Save. Each
 * phase sets m_phase first, so LastPhase names the phase that stopped, and a nonzero return from
 * any phase ends Run with that exit code. m_wanted is shared by the phases: Write sends its lines
 * and Verify compares the read-back against it. A dry run prints the lines and returns before
 * anything is sent, and --no-save stops after the verify.
 */
#include "CliApply.h"

#include "CliExit.h"
#include "CliFormat.h"
#include "CliOutput.h"
#include "CliSession.h"
#include "CommandSet.h"
#include "ImportSettings.h"
#include "ParamFill.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsText.h"

namespace {

// Limit for the wait after a stopped write and for the save's answer.
constexpr int kReplyLimitMs = 30000;

// Said whenever values were written but no save followed, so the user knows how to drop them.
const QString kUnsaved = QStringLiteral("nothing was saved; the device is still in configuration mode with the values "
                                        "written (wirecfg-cli --now quit drops them)");
const QString kNoLongerWritable = QStringLiteral("the device can no longer be written to; nothing more was written");

}  // namespace

CliApply::CliApply(const CliOptions& options, CliOutput& output, CliSession& device, Input input)
    : m_options(options), m_out(output), m_device(device), m_input(std::move(input))
{
}

int CliApply::Run()
{
    // The file's value: the device's, with what the file holds.
    m_wanted = m_device.Device();
    // The fill writes into m_wanted, so a parameter the file does not hold keeps the device's
    // value and never shows up as a difference.
    ParamFill fill(m_wanted);
    if (!ImportSettingsText(m_input.fileBytes, fill))
        return m_out.Fail(kExitUsage, QStringLiteral("%1 cannot be read as a settings file").arg(m_input.fileName));
    // The unit's own values are filled after the file, so for the same key they win over the
    // file's value.
    for (auto it = m_input.own.constBegin(); it != m_input.own.constEnd(); ++it)
        SettingsText::Fill(fill, DeviceParams::Info(it.key()), it.value());
    // Only these keys are written. If the file changes 3 of the 33 parameters, keys holds 3 and
    // Write sends only their lines.
    const QList<ParamKey> keys = ParamValues::Differences(m_device.Device(), m_wanted);

    // Builds exactly the lines Write would send and prints them, with secrets masked unless shown.
    // Nothing reaches the device and there is no verify.
    if (m_options.dryRun) {
        const QList<PacedLine> lines = BuildWriteLines(m_wanted, keys);
        for (const PacedLine& line : lines)
            m_out.Out(CliFormat::Printable(line.line, m_options.showSecrets) + QLatin1Char('\n'));
        m_out.Step(
            QStringLiteral("dry run: %1 line(s) for %2 parameter(s) not written").arg(lines.size()).arg(keys.size()));
        return kExitDone;
    }
    // With no differences, write and verify are skipped, but Save still runs unless --no-save is
    // given, so the device still restarts.
    if (!keys.isEmpty()) {
        if (const int r = Write(keys))
            return r;
        if (const int r = Verify())
            return r;
    } else {
        m_out.Step(QStringLiteral("the device already holds the file's values"));
    }
    if (m_options.noSave) {
        m_out.Step(QStringLiteral("verified; not saved (--no-save); the device stays in configuration mode"));
        return kExitDone;
    }
    return Save();
}

int CliApply::Write(const QList<ParamKey>& keys)
{
    // The differing parameters' lines, in save-sequence order and with its pacing.
    m_phase = Phase::Write;
    const QList<PacedLine> lines = BuildWriteLines(m_wanted, keys);
    m_out.Step(QStringLiteral("writing %1 parameter(s)").arg(keys.size()));
    DeviceSession& session = m_device.Session();
    // The parameters whose lines went out, for a report of what was left.
    QList<ParamKey> written;
    // Records each key whose line was reported written, once only. A line with no key does not
    // count. The lambda holds lines and written by reference.
    const QMetaObject::Connection recording
        = QObject::connect(&session, &DeviceSession::Event, &session, [&](const SessionEvent& event) {
              const auto* progress = std::get_if<Ev::SequenceProgress>(&event);
              if (!progress)
                  return;
              const auto key = lines.value(progress->line).key;
              if (progress->written && key && !written.contains(*key))
                  written << *key;
              m_out.Progress(QStringLiteral("writing"), progress->doneMs, progress->totalMs);
          });
    m_device.Mark();
    const DeviceSession::RunOutcome outcome = session.RunPacedLines(lines);
    // Disconnected right after the run, so the lambda that refers to the local lines and written
    // is not called once they are gone.
    QObject::disconnect(recording);
    m_out.EndProgress();
    // While waiting, the predicate ends the wait with 0 as soon as the link is closed. Any other
    // reason comes back from Await as its own code.
    if (outcome == DeviceSession::RunOutcome::Stopped) {
        // Let the logout, the signal (or whatever stopped the lines) be handled; it says why.
        const int r = m_device.Await(
            [&session](const SessionEvent&) -> std::optional<int> {
                if (!session.Link().IsOpen())
                    return kExitDone;  // said below
                return std::nullopt;
            },
            kReplyLimitMs, kNoLongerWritable);
        // For a signal, the report lists what got out, for example "2 of 5 parameter(s) written
        // (a, b); …", and the exit code is kExitSignal plus the signal number.
        if (m_device.Signal()) {
            QStringList names;
            for (ParamKey key : written)
                names << QLatin1String(DeviceParams::Info(key).name);
            m_out.Say(QStringLiteral("%1 of %2 parameter(s) written%3; %4")
                          .arg(written.size())
                          .arg(keys.size())
                          .arg(names.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')'),
                               written.isEmpty()
                                   ? QStringLiteral("nothing was saved; the device is still in configuration mode")
                                   : kUnsaved));
            return kExitSignal + m_device.Signal();
        }
        // r is 0 only when the link closed, and that case is reported as refused. A nonzero r from
        // Await is returned unchanged.
        return r ? r : m_out.Fail(kExitRefused, kNoLongerWritable);
    }
    // The answers to the writes came in during the pauses ("OK", or "ERROR" for a value the
    // device refused). They are looked at here: the verify's read-back joins their batch, and
    // a batch with a read-back is not searched for "ERROR".
    if (session.ErrorPending())
        return m_out.Fail(kExitRefused, QStringLiteral("the device answered ERROR to a write; ") + kUnsaved);
    return kExitDone;
}

int CliApply::Verify()
{
    m_phase = Phase::Verify;
    m_out.Step(QStringLiteral("verifying"));
    ParamValues readBack;
    // Runs the read-back that verifies the write against m_wanted.
    m_device.Mark();
    m_device.Session().SendCommand(CommandSet::kReadAgain);
    if (const int r = m_device.ReadParams(&readBack)) {
        if (m_device.Signal())
            m_out.Say(kUnsaved);
        return r;
    }
    // Compares what the device now holds with m_wanted, including the own values, so a value the
    // device changed or ignored is caught here.
    const QList<ParamKey> wrong = ParamValues::Differences(readBack, m_wanted);
    // Stored even when empty, so a clean verify leaves Mismatched empty.
    m_mismatched = wrong;
    if (!wrong.isEmpty()) {
        for (ParamKey key : wrong)
            m_out.Say(QStringLiteral("%1 reads back as \"%2\", the file has \"%3\"")
                          .arg(CliFormat::Name(key), CliFormat::Shown(readBack, key, m_options.showSecrets),
                               CliFormat::Shown(m_wanted, key, m_options.showSecrets)));
        return m_out.Fail(kExitMismatch,
                          QStringLiteral("verify failed for %1 parameter(s); %2").arg(wrong.size()).arg(kUnsaved));
    }
    // After a clean verify, the session's copy becomes the read-back, so later steps work from
    // what the device really holds.
    m_device.Device() = readBack;
    return kExitDone;
}

int CliApply::Save()
{
    m_phase = Phase::Save;
    m_out.Step(QStringLiteral("saving; the device restarts"));
    m_device.Mark();
    m_device.Session().SendCommand(CommandSet::BuildCommand("SAVE"));
    // After a save the device leaves configuration mode: its "+LOGIN OUT" is the answer.
    const int r = m_device.Await(
        [this](const SessionEvent& event) -> std::optional<int> {
            if (std::holds_alternative<Ev::SaveFailed>(event))
                return m_out.Fail(kExitRefused, QStringLiteral("the device could not store the parameters (+SAVE:NG)"));
            if (std::holds_alternative<Ev::BatchHandled>(event))
                return kExitDone;
            return std::nullopt;
        },
        kReplyLimitMs, QStringLiteral("the device did not answer the save"), CliSession::Logout::Allowed);
    // After a signal, the SAVE has already gone out, so the result is said to be unknown instead
    // of failed.
    if (r) {
        if (m_device.Signal())
            m_out.Say(QStringLiteral("the save was sent; whether the device stored the parameters is not known"));
        return r;
    }
    m_out.Step(QStringLiteral("saved"));
    return kExitDone;
}
