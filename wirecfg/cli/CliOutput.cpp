/*
 * Gathers results in memory and writes them to standard output only when WriteOutput is called.
 * Steps, messages and failures go either to the sink, when one is set, or straight to standard
 * error behind the port's prefix. A progress bar drawn with carriage returns shares standard error
 * with those lines, so each other standard error write first calls EndProgress to finish the bar's
 * line. Received bytes for the verbose log are held until a line end before being made printable.
 */
#include "CliOutput.h"

#include "CliFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool IsTerminal(FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// Flushed after each write, so a line reaches standard error at once rather than waiting in the
// stream's buffer.
void WriteStderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

}  // namespace

CliOutput::CliOutput(Settings settings) : m_settings(std::move(settings)), m_stderrIsTerminal(IsTerminal(stderr)) {}

QString CliOutput::Prefix() const
{
    // Many processes may share one terminal: each line names its port.
    return m_settings.port.isEmpty() ? QStringLiteral("wirecfg-cli: ")
                                     : QStringLiteral("wirecfg-cli: %1: ").arg(m_settings.port);
}

// With a sink, the failure and its code go there and nothing is printed. Either way the code comes
// back, so callers can return this call directly.
int CliOutput::Fail(int code, const QString& text)
{
    if (m_settings.sink) {
        m_settings.sink({Message::Kind::Fail, text, code});
        return code;
    }
    EndProgress();
    WriteStderr(Prefix() + text + QLatin1Char('\n'));
    return code;
}

void CliOutput::Step(const QString& text)
{
    if (m_settings.quiet)
        return;
    if (m_settings.sink)
        m_settings.sink({Message::Kind::Step, text});
    else
        Say(text);
}

void CliOutput::Say(const QString& text)
{
    if (m_settings.sink) {
        m_settings.sink({Message::Kind::Say, text});
        return;
    }
    EndProgress();
    WriteStderr(Prefix() + text + QLatin1Char('\n'));
}

void CliOutput::Out(const QString& text) { m_out += text.toUtf8(); }

void CliOutput::OutBytes(const QByteArray& bytes) { m_out += bytes; }

bool CliOutput::StdoutIsTerminal() const { return !m_settings.stdoutClosed && IsTerminal(stdout); }

// When nothing was kept, the code is returned as it is. On a failed write, the output failure's
// code replaces it unless the code is already at or above signalBase: with signalBase at 100, code
// 0 becomes outputFailure, while 102 stays 102.
int CliOutput::WriteOutput(int code, int outputFailure, int signalBase)
{
    if (m_out.isEmpty())
        return code;
    QString error;
    if (m_settings.stdoutClosed) {
        error = QStringLiteral("standard output is closed");
    } else {
        // Cleared so a stale errno is not reported. A short write or a failed flush that sets no
        // errno reports EIO instead.
        errno = 0;
        const size_t written = fwrite(m_out.constData(), 1, size_t(m_out.size()), stdout);
        if (written != size_t(m_out.size()) || fflush(stdout) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    }
    if (error.isEmpty())
        return code;
    Fail(outputFailure, QStringLiteral("cannot write the result to standard output: %1").arg(error));
    return code >= signalBase ? code : outputFailure;
}

void CliOutput::Progress(const QString& label, int done, int total)
{
    if (m_settings.sink) {
        m_settings.sink({Message::Kind::Progress, label, 0, done, total});
        return;
    }
    // A bar redrawn in place only makes sense on a terminal.
    if (m_settings.quiet || m_settings.verbose || !m_stderrIsTerminal || total <= 0)
        return;
    constexpr int kWidth = 30;
    // Scaled to the bar and clamped: done 5 of total 20 fills 5*30/20 = 7 of 30 cells and shows
    // 25%, and a done beyond total still fills only 30.
    const int filled = qBound(0, done * kWidth / total, kWidth);
    WriteStderr(QStringLiteral("\r%1 [%2%3] %4%")
                    .arg(label, QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')))
                    .arg(qBound(0, done * 100 / total, 100)));
    m_progressShown = true;
}

void CliOutput::EndProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    WriteStderr(QStringLiteral("\n"));
}

void CliOutput::LogSent(const QByteArray& line)
{
    if (!m_settings.verbose)
        return;
    EndProgress();
    WriteStderr(QStringLiteral("> ") + CliFormat::Printable(line, m_settings.showSecrets) + QLatin1Char('\n'));
}

void CliOutput::LogReceived(const QByteArray& bytes, bool flush)
{
    if (!m_settings.verbose)
        return;
    // A reply can arrive in pieces of a few bytes: masking a piece would let a password
    // through in two halves. Whole lines are logged; the rest waits for its line end (or
    // the end of the program).
    constexpr qsizetype kLongestLine = 64 * 1024;
    m_received += bytes;
    qsizetype end = m_received.lastIndexOf('\n');
    // A buffer that has grown past 64 KiB without a line end is logged whole anyway, as is
    // everything held when flush is set. A flush with nothing held leaves end at -1 and returns.
    if (flush || (end < 0 && m_received.size() > kLongestLine))
        end = m_received.size() - 1;
    if (end < 0)
        return;
    const QByteArray lines = m_received.left(end + 1);
    m_received.remove(0, end + 1);
    const QString text = CliFormat::Printable(lines, m_settings.showSecrets);
    if (text.isEmpty())
        return;
    EndProgress();
    WriteStderr(QStringLiteral("< ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\n< "))
                + QLatin1Char('\n'));
}
