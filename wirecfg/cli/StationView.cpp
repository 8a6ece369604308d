/*
 * Turns the ports' events into standard output in one of three modes. Lines writes a text line per
 * event, Json writes one object per line, and Live keeps a PortLine per port that Update changes
 * and Redraw paints in place over the previous drawing. In Live mode Show repaints at once for a
 * result or a failed port; for anything else it starts the single-shot timer, so a burst of steps
 * and progress costs at most one drawing per 100 ms. All output goes through Write, which drops
 * everything after its first failure and keeps that failure's reason for Failure. SetCounts only
 * stores the counts, which appear at the next drawing or at Close.
 */
#include "StationView.h"

#include "CliFormat.h"
#include "Clock.h"
#include "StationRecord.h"

#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The live view is redrawn at most this often; a result is drawn at once.
constexpr int kRedrawMs = 100;
constexpr int kBarWidth = 12;
constexpr int kShortImei = 4;  // digits of an IMEI shortened to fit a line ("8612…")

// Milliseconds as seconds with one decimal: 3400 gives "3.4 s", and 49 gives "0.0 s".
QString Seconds(qint64 ms) { return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1); }

// Columns a character takes on a terminal: the wide East Asian ranges take two.
int CharWidth(char16_t c)
{
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6))
        return 2;
    // Every other code unit counts one column, control characters included, since Fitted only sees
    // text that is already escaped.
    return 1;
}

// A line cut to the terminal's width: a line that wrapped would break the redrawing.
QString Fitted(const QString& text, int width)
{
    // Stops at the first character that would pass the width. With width 10 and nine narrow
    // characters followed by a wide one, used reaches 11 at index 9, so the first nine characters
    // are kept.
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        used += CharWidth(text.at(i).unicode());
        if (used > width)
            return text.left(i);
    }
    return text;
}

// The columns of the terminal on standard output; 80 when they cannot be learned (not a terminal,
// a zero width, or not a Unix system).
int TerminalWidth()
{
#ifdef Q_OS_UNIX
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

// The event names of the JSON output, one per kind; a value outside the enum gives an empty
// string.
QString KindWord(StationEvent::Kind kind)
{
    using K = StationEvent::Kind;
    switch (kind) {
    case K::Ready: return QStringLiteral("ready");
    case K::PortFailed: return QStringLiteral("port_failed");
    case K::Waiting: return QStringLiteral("waiting");
    case K::Arrived: return QStringLiteral("arrived");
    case K::Identified: return QStringLiteral("identified");
    case K::Assigned: return QStringLiteral("assigned");
    case K::Step: return QStringLiteral("step");
    case K::Progress: return QStringLiteral("progress");
    case K::Note: return QStringLiteral("note");
    case K::Skipped: return QStringLiteral("skipped");
    case K::Result: return QStringLiteral("result");
    case K::Stopped: return QStringLiteral("stopped");
    }
    return QString();
}

// One JSON member with its leading comma, as ,"name":value. jsonValue is appended as it is, so it
// must already be JSON: a quoted string, a number or null.
QString Member(const char* name, const QString& jsonValue)
{
    return QLatin1Char(',') + CliFormat::JsonString(QLatin1String(name)) + QLatin1Char(':') + jsonValue;
}

// The time stamp of every JSON line: the SystemClock value in UTC, as ISO 8601 with milliseconds.
QString Now() { return SystemClock().toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

// m_lines holds one PortLine per port name, so event.port indexes both m_lines and m_ports.
StationView::StationView(Mode mode, const QStringList& ports, bool quiet, QObject* parent)
    : QObject(parent), m_mode(mode), m_ports(ports), m_quiet(quiet), m_lines(ports.size())
{
    // The name column is as wide as the longest escaped port name, so the unit columns line up in
    // the live view.
    for (const QString& port : ports)
        m_nameWidth = qMax(m_nameWidth, int(CliFormat::Escaped(port).size()));
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, &StationView::Redraw);
}

void StationView::Write(const QString& text)
{
    // Once a write has failed, every later text is dropped and the first failure's reason is kept.
    if (!m_failure.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    // errno is cleared first, so a short write that sets no errno is reported as EIO and not as an
    // older error.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        m_failure = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
}

void StationView::Show(const StationEvent& event)
{
    switch (m_mode) {
    case Mode::Lines: ShowLine(event); break;
    case Mode::Json: ShowJson(event); break;
    case Mode::Live:
        Update(event);
        if (event.kind == StationEvent::Kind::Result && !event.ok)
            Write(QStringLiteral("\a"));  // the operator looks up at a failed unit
        // A result or a failed port is drawn at once. Any other event leaves a running timer
        // alone, so a steady stream of events cannot keep pushing the drawing back past 100 ms.
        if (event.kind == StationEvent::Kind::Result || event.kind == StationEvent::Kind::PortFailed)
            Redraw();
        else if (!m_redraw.isActive())
            m_redraw.start();
        break;
    }
}

void StationView::Notice(const QString& text)
{
    switch (m_mode) {
    case Mode::Lines: Write(text + QLatin1Char('\n')); break;
    case Mode::Json:
        Write(QStringLiteral("{\"event\":\"notice\"") + Member("time", CliFormat::JsonString(Now()))
              + Member("text", CliFormat::JsonString(text)) + QStringLiteral("}\n"));
        break;
    case Mode::Live:
        // The notice stays on the counts line through later drawings until another notice replaces
        // it or Close clears it.
        m_notice = text;
        Redraw();
        break;
    }
}

void StationView::SetCounts(int done, int failed, int left)
{
    m_done = done;
    m_failed = failed;
    m_left = left;
}

QString StationView::CountsText() const
{
    // A negative left means the count is unknown: it is shown as "?", and Close's JSON writes
    // null.
    QString text = QStringLiteral("done %1  failed %2  left %3")
                       .arg(m_done)
                       .arg(m_failed)
                       .arg(m_left < 0 ? QStringLiteral("?") : QString::number(m_left));
    return text;
}

void StationView::Close()
{
    switch (m_mode) {
    case Mode::Lines: Write(CountsText() + QLatin1Char('\n')); break;
    case Mode::Json:
        Write(QStringLiteral("{\"event\":\"counts\"") + Member("time", CliFormat::JsonString(Now()))
              + Member("done", QString::number(m_done)) + Member("failed", QString::number(m_failed))
              + Member("left", m_left < 0 ? QStringLiteral("null") : QString::number(m_left)) + QStringLiteral("}\n"));
        break;
    case Mode::Live:
        // Close cancels a pending timed drawing and clears the notice. The final drawing leaves
        // the counts as the last line and the cursor below it.
        m_redraw.stop();
        m_notice.clear();
        Redraw();
        break;
    }
}

void StationView::ShowLine(const StationEvent& event)
{
    using K = StationEvent::Kind;
    // Progress and Ready never appear as lines; with quiet, only results, failed ports and stops
    // are written.
    if (event.kind == K::Progress || event.kind == K::Ready)
        return;
    if (m_quiet && event.kind != K::Result && event.kind != K::PortFailed && event.kind != K::Stopped)
        return;
    // QList::value gives an empty name for a port index outside the list rather than failing.
    QStringList fields{CliFormat::Escaped(m_ports.value(event.port))};
    if (!event.unit.isEmpty())
        fields << CliFormat::Escaped(event.unit);
    if (!event.imei.isEmpty())
        fields << CliFormat::Escaped(event.imei);
    QString text;
    switch (event.kind) {
    case K::Waiting: text = QStringLiteral("waiting for a unit (its configuration key held)"); break;
    case K::Arrived: text = QStringLiteral("configuration mode"); break;
    case K::Identified: text = QStringLiteral("firmware ") + CliFormat::Escaped(event.firmware); break;
    case K::Assigned: text = QStringLiteral("unit %1 (%2)").arg(CliFormat::Escaped(event.unit), event.how); break;
    case K::Skipped:
        text = QStringLiteral("provisioned just now on this port: not again (--again provisions it again)");
        break;
    case K::PortFailed: text = QStringLiteral("port failed: ") + CliFormat::Escaped(event.text); break;
    case K::Stopped:
        text = event.text.isEmpty() ? QStringLiteral("stopped")
                                    : QStringLiteral("stopped: ") + CliFormat::Escaped(event.text);
        break;
    case K::Result:
        text = event.ok ? QStringLiteral("OK  ") + Seconds(event.durationMs)
                        : QStringLiteral("FAILED  ") + CliFormat::Escaped(event.text);
        // Shows that the record assigned a unit it had already given out, by comparing with the
        // text of AssignHow::Again.
        if (event.how == StationRecord::HowText(AssignHow::Again))
            text += QStringLiteral("  (again)");
        break;
    default: text = CliFormat::Escaped(event.text); break;
    }
    Write(fields.join(QStringLiteral("  ")) + QStringLiteral("  ") + text + QLatin1Char('\n'));
}

void StationView::ShowJson(const StationEvent& event)
{
    using K = StationEvent::Kind;
    if (event.kind == K::Progress)
        return;
    // Every object has event, port and time; unit and imei appear only when known.
    QString line = QStringLiteral("{\"event\":") + CliFormat::JsonString(KindWord(event.kind))
        + Member("port", CliFormat::JsonString(m_ports.value(event.port)))
        + Member("time", CliFormat::JsonString(Now()));
    if (!event.unit.isEmpty())
        line += Member("unit", CliFormat::JsonString(event.unit));
    if (!event.imei.isEmpty())
        line += Member("imei", CliFormat::JsonString(event.imei));
    switch (event.kind) {
    case K::Identified: line += Member("firmware", CliFormat::JsonString(event.firmware)); break;
    case K::Assigned: line += Member("how", CliFormat::JsonString(event.how)); break;
    case K::Result:
        // attempt is null unless positive, and left is null when negative, as in Close.
        line += Member("result", CliFormat::JsonString(event.ok ? QStringLiteral("ok") : QStringLiteral("failed")))
            + Member("reason", CliFormat::JsonString(event.text)) + Member("how", CliFormat::JsonString(event.how))
            + Member("exit_class", QString::number(event.code))
            + Member("duration_ms", QString::number(event.durationMs))
            + Member("attempt", event.attempt > 0 ? QString::number(event.attempt) : QStringLiteral("null"))
            + Member("left", event.left < 0 ? QStringLiteral("null") : QString::number(event.left));
        break;
    // A failed port adds its exit class, then, like every kind without fields of its own, its text
    // when there is one.
    case K::PortFailed: line += Member("exit_class", QString::number(event.code)); [[fallthrough]];
    default:
        if (!event.text.isEmpty())
            line += Member("text", CliFormat::JsonString(event.text));
        break;
    }
    Write(line + QStringLiteral("}\n"));
}

void StationView::Update(const StationEvent& event)
{
    using K = StationEvent::Kind;
    // event.port must index a port given to the constructor; the index is not checked here.
    PortLine& line = m_lines[event.port];
    // Any new text drops the progress bar, because only Progress sets total.
    const auto set = [&](const QString& text) {
        line.text = text;
        line.total = 0;
    };
    switch (event.kind) {
    case K::Ready: set(QStringLiteral("ready")); break;
    case K::Waiting:
        // The last result stays until the next unit is on the jig.
        if (!line.kept)
            set(QStringLiteral("waiting for a unit"));
        break;
    case K::Arrived:
        // A new unit on the jig starts from an empty line, which drops the kept result and the
        // previous unit and IMEI.
        line = PortLine();
        set(QStringLiteral("logging in"));
        break;
    case K::Identified:
    case K::Assigned:
        line.unit = event.unit;
        line.imei = event.imei;
        break;
    case K::Step: set(event.text); break;
    case K::Progress:
        line.done = event.done;
        line.total = event.total;
        break;
    case K::Note: break;
    case K::Skipped:
        set(QStringLiteral("provisioned just now: take it off"));
        line.kept = true;
        break;
    case K::Result:
        line.unit = event.unit;
        line.imei = event.imei;
        set(event.ok ? QStringLiteral("OK  ") + Seconds(event.durationMs) : QStringLiteral("FAILED  ") + event.text);
        if (event.ok && event.how == StationRecord::HowText(AssignHow::Again))
            line.text += QStringLiteral("  (again)");
        line.kept = true;
        break;
    case K::PortFailed: set(QStringLiteral("port failed: ") + event.text); break;
    case K::Stopped:
        // A stop leaves a kept result in place, so the final drawing still shows how each port's
        // last unit ended.
        if (!line.kept)
            set(event.text.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("stopped: ") + event.text);
        break;
    }
}

QString StationView::PortText(int port, int width) const
{
    const PortLine& line = m_lines.at(port);
    const QString name = CliFormat::Escaped(m_ports.at(port)).leftJustified(m_nameWidth);
    const QString unit = line.unit.isEmpty() ? QStringLiteral("-") : CliFormat::Escaped(line.unit);
    QString imei = CliFormat::Escaped(line.imei);
    QString text = CliFormat::Escaped(line.text);
    if (line.total > 0) {
        // Both bar and percentage use 64-bit products and are clamped. With done 300 of total
        // 1200, filled is 300 × 12 / 1200 = 3 and the percentage is 25.
        const int filled = qBound(0, int(qint64(line.done) * kBarWidth / line.total), kBarWidth);
        text += QStringLiteral("  [%1%2] %3%")
                    .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
                    .arg(qBound(0, int(qint64(line.done) * 100 / line.total), 100));
    }
    if (line.unit.isEmpty() && line.imei.isEmpty())
        return name + QStringLiteral("  ") + text;
    // The unit names the unit on the jig; on a narrow terminal its IMEI is shortened first.
    const auto compose = [&] {
        return name + QStringLiteral("  ") + unit + QStringLiteral("  ") + imei + QStringLiteral("  ") + text;
    };
    // Measured in code units, not columns, and shortened once to four digits and an ellipsis.
    // Whatever is still too wide is cut by Fitted in Redraw.
    if (compose().size() > width && imei.size() > kShortImei)
        imei = imei.left(kShortImei) + QChar(0x2026);
    return compose();
}

void StationView::Redraw()
{
    m_redraw.stop();
    // One column short of the terminal's width, so no drawn line reaches the last column.
    const int width = TerminalWidth() - 1;
    QString out;
    if (m_drawn > 0)
        out += QStringLiteral("\r\x1b[%1A").arg(m_drawn);  // back to the first line of the last drawing
    QStringList lines;
    for (int port = 0; port < m_lines.size(); ++port)
        lines << PortText(port, width);
    lines << CountsText() + (m_notice.isEmpty() ? QString() : QStringLiteral("  ") + CliFormat::Escaped(m_notice));
    for (const QString& line : lines)
        out += QStringLiteral("\x1b[2K") + Fitted(line, width) + QLatin1Char('\n');
    // One line per port plus the counts line; the next drawing moves up this many lines.
    m_drawn = int(lines.size());
    Write(out);
}
