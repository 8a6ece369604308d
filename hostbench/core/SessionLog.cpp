/*
 * Builds each event line in the reused m_line buffer. BeginLine writes the cached time stamp, the
 * event method appends its fields, and EndLine adds the newline and hands the line to the file
 * writer and to the stream writer, sliced past the stamp when the stream has no timestamps.
 * Writers are made by MakeWriter, which connects their signals to the failure policy, and are
 * removed only through Retire. The event methods write nothing while no destination is open.
 */
#include "SessionLog.h"

#include "GbkLogText.h"
#include "LogFileOpener.h"
#include "QuotedUtf8.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cstring>

SessionLog::SessionLog(QObject* parent) : QObject(parent) {}

SessionLog::~SessionLog()
{
    // Its receivers may be half destroyed by now: the last lines go out without a word.
    blockSignals(true);
    // Close flushes both writers before retiring them, so waiting lines are written and any left
    // over are reported.
    Close();
}

LogWriter* SessionLog::MakeWriter(const QString& name, bool timestamps)
{
    // The writer is a child of this log.
    auto* writer = new LogWriter(name, this);
    // The writer asks for this line before its next line after drops. For example, count 3 with
    // reason "disk full" gives the stamp, then lost 3 "disk full"; the stamp appears only for a
    // destination with timestamps.
    writer->SetLostLineMaker([this, timestamps](quint64 count, const QString& reason) {
        QByteArray line = timestamps ? Stamp() + ' ' : QByteArray();
        line += "lost " + QByteArray::number(count) + ' ' + QuoteUtf8(reason) + '\n';
        return line;
    });
    auto failed = [this, writer](const QString& reason, bool gone) {
        // Closing on failure applies only to the file under CloseOnFailure. Streams, and a file
        // under KeepTrying, are reported as gone or in trouble and stay with the writer.
        if (writer == m_file && m_policy == FailurePolicy::CloseOnFailure) {
            // What waits cannot be written either; it goes with the file.
            Retire(m_file);
            Q_EMIT WriteFailed(reason);
        } else if (gone) {
            Q_EMIT DestinationGone(writer->Name(), reason);
        } else {
            Q_EMIT DestinationTrouble(writer->Name(), reason);
        }
    };
    connect(writer, &LogWriter::Trouble, this, [failed](const QString& reason) { failed(reason, false); });
    connect(writer, &LogWriter::Gone, this, [failed](const QString& reason) { failed(reason, true); });
    connect(writer, &LogWriter::Recovered, this,
            [this, writer](quint64 lost) { Q_EMIT DestinationRecovered(writer->Name(), lost); });
    return writer;
}

void SessionLog::Retire(LogWriter*& writer)
{
    if (!writer)
        return;
    LogWriter* closing = writer;
    // The member is cleared before Close, so a failure signal raised while the writer closes no
    // longer matches m_file and cannot retire it a second time.
    writer = nullptr;
    // Close returns the number of lines it could not write.
    const quint64 unwritten = closing->Close();
    if (unwritten > 0)
        Q_EMIT LinesNotWritten(closing->Name(), unwritten, closing->LastError());
    // Deletion is deferred because Retire can run inside the writer's own failure signal.
    closing->deleteLater();
}

bool SessionLog::Open(const QString& path, QString* error)
{
    // The current file is retired before the new path is tried; if the new one fails, m_file stays
    // null.
    Retire(m_file);
    const int fd = LogFileOpener::Open(path, error);
    if (fd < 0)
        return false;
    LogWriter* file = MakeWriter(path, true);
    if (!file->Attach(fd, true, error)) {
        delete file;
        return false;
    }
    m_file = file;
    m_path = path;
    return true;
}

bool SessionLog::Reopen(QString* error)
{
    if (!m_file) {
        if (error)
            *error = QStringLiteral("no log file is open");
        return false;
    }
    const int fd = LogFileOpener::Open(m_path, error);
    if (fd < 0)
        return false;
    // The same writer is kept, so its signal connections and dropped-line count carry over to the
    // new descriptor.
    m_file->Replace(fd, true);
    return true;
}

bool SessionLog::AddStream(int descriptor, const QString& name, bool timestamps, QString* error)
{
    Retire(m_stream);
    LogWriter* stream = MakeWriter(name, timestamps);
    if (!stream->Attach(descriptor, false, error)) {
        delete stream;
        return false;
    }
    m_stream = stream;
    // The timestamp choice is stored only after Attach succeeds.
    m_streamTimestamps = timestamps;
    return true;
}

void SessionLog::Close()
{
    for (LogWriter* writer : {m_file, m_stream}) {
        if (writer)
            writer->Flush();
    }
    Retire(m_file);
    Retire(m_stream);
}

bool SessionLog::IsOpen() const { return (m_file && m_file->IsOpen()) || (m_stream && m_stream->IsOpen()); }

// Exact, case-sensitive match.
std::optional<SessionLog::Format> SessionLog::FormatFromName(const QString& name)
{
    if (name == QLatin1String("both"))
        return Format::Both;
    if (name == QLatin1String("text"))
        return Format::Text;
    if (name == QLatin1String("hex"))
        return Format::Hex;
    return std::nullopt;
}

QString SessionLog::DefaultFolder() { return QDir::homePath() + QStringLiteral("/hostbench-logs"); }

QString SessionLog::FileNameFor(const QDateTime& start)
{
    return start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".log");
}

QString SessionLog::PathIn(const QString& folder, const QDateTime& start)
{
    return QDir(folder).filePath(FileNameFor(start));
}

QString SessionLog::Timestamp(const QDateTime& time)
{
    // A UTC time ends in "Z".
    if (time.timeSpec() == Qt::UTC)
        return time.toString(Qt::ISODateWithMs);
    // A local time is written with its offset, so the line stays exact across a change of the
    // machine's time zone or daylight saving time.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

namespace {

bool NeedsEscape(char16_t c)
{
    return c < 0x20 || c == '\\' || c == '"' || c == 0x7F || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

}  // namespace

QByteArray SessionLog::QuoteUtf8(const QString& text)
{
    QByteArray quoted;
    AppendQuotedUtf8(quoted, text);
    return quoted;
}

void SessionLog::AppendQuotedUtf8(QByteArray& out, QStringView text)
{
    // At most six bytes per UTF-16 unit ("\u001f"), and the two quotes.
    const qsizetype start = out.size();
    // Room for the worst case is reserved up front and trimmed at the end. For example, 3 units
    // reserve 20 bytes, and a surrogate pair writes 4 bytes for two units.
    out.resize(start + text.size() * 6 + 2);
    char* at = out.data() + start;
    *at++ = '"';
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        if (!QChar::isSurrogate(c)) {
            QuotedUtf8::WriteUnit(at, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1])) {
            // A pair becomes one code point in four UTF-8 bytes. For example, U+1F600 gives F0 9F
            // 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, chars[++i]);
            *at++ = static_cast<char>(0xF0 | (u >> 18));
            *at++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // A lone half of a pair has no UTF-8 form: "?", as QString's conversion writes it.
            *at++ = '?';
        }
    }
    *at++ = '"';
    // Cuts the buffer back to the bytes actually written.
    out.truncate(at - out.constData());
}

void SessionLog::AppendHex(QByteArray& out, const QByteArray& bytes)
{
    // Each byte's space and two digits from a table, three bytes at a time (no space before
    // the first).
    static const auto kTable = [] {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::array<std::array<char, 3>, 256> table{};
        for (int value = 0; value < 256; ++value)
            table[value] = {' ', kDigits[value >> 4], kDigits[value & 0x0F]};
        return table;
    }();
    if (bytes.isEmpty())
        return;
    const qsizetype start = out.size();
    // Three bytes per input byte, less the first byte's space. For example, 0A 1B FF is 8
    // characters.
    out.resize(start + bytes.size() * 3 - 1);
    char* at = out.data() + start;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The first byte skips its leading space.
    std::memcpy(at, kTable[in[0]].data() + 1, 2);
    at += 2;
    for (qsizetype i = 1; i < bytes.size(); ++i, at += 3)
        std::memcpy(at, kTable[in[i]].data(), 3);
}

void SessionLog::ServerStarted(const QString& protocol, const QString& address, int port)
{
    Write(QStringLiteral("start ") + protocol + QLatin1Char(' ') + address + QLatin1Char(' ') + QString::number(port));
}

void SessionLog::ServerStopped(const QString& protocol, const QString& address, int port)
{
    Write(QStringLiteral("stop ") + protocol + QLatin1Char(' ') + address + QLatin1Char(' ') + QString::number(port));
}

void SessionLog::ClientJoined(const QString& identity) { Write(QStringLiteral("join ") + identity); }

void SessionLog::ClientLeft(const QString& identity) { Write(QStringLiteral("leave ") + identity); }

QByteArray& SessionLog::BeginReceived(const QString& identity, const QByteArray& bytes)
{
    QByteArray& line = BeginLine();
    line += "recv ";
    line += identity.toUtf8();
    line += ' ';
    // The length is the byte count of the block, not of its text.
    line += QByteArray::number(bytes.size());
    return line;
}

void SessionLog::EndReceived(const QByteArray& bytes)
{
    // Both and Hex add the hex column; Text ends after the quoted text.
    if (m_format != Format::Text) {
        m_line += ' ';
        AppendHex(m_line, bytes);
    }
    EndLine();
}

void SessionLog::Received(const QString& identity, const QByteArray& bytes, const QString& shown)
{
    if (!IsOpen())
        return;  // spares the hex text of every block while nothing is logged
    QByteArray& line = BeginReceived(identity, bytes);
    // Hex omits the text column, so shown is not read.
    if (m_format != Format::Hex) {
        line += ' ';
        AppendQuotedUtf8(line, shown);
    }
    EndReceived(bytes);
}

void SessionLog::Received(const QString& identity, const QByteArray& bytes, GbkLogText& text)
{
    if (!IsOpen())
        return;
    QByteArray& line = BeginReceived(identity, bytes);
    if (m_format != Format::Hex) {
        line += ' ';
        // The client's GbkLogText quotes the text it makes from the bytes.
        text.AppendQuoted(line, bytes);
    }
    EndReceived(bytes);
}

void SessionLog::Sent(const QString& identity, const QByteArray& bytes)
{
    if (!IsOpen())
        return;
    QByteArray& line = BeginLine();
    line += "send ";
    line += identity.toUtf8();
    line += ' ';
    line += QByteArray::number(bytes.size());
    line += ' ';
    // Send lines always carry the hex, whatever the format.
    AppendHex(line, bytes);
    EndLine();
}

void SessionLog::Write(const QString& event) { Write(QByteArrayView(event.toUtf8())); }

void SessionLog::Write(QByteArrayView event)
{
    if (!IsOpen())
        return;
    BeginLine() += event;
    EndLine();
}

QByteArray SessionLog::Stamp()
{
    const QDateTime now = m_clock();
    // Many lines share a millisecond under load: the time text is made once per millisecond.
    const qint64 ms = now.toMSecsSinceEpoch();
    // The stamp is remade when the millisecond or the UTC offset changes, or when none has been
    // made yet. The empty check covers a first call at epoch millisecond 0 with offset 0, which
    // would otherwise match the initial fields.
    if (ms != m_stampMs || now.offsetFromUtc() != m_stampOffset || m_stamp.isEmpty()) {
        m_stamp = Timestamp(now).toUtf8();
        m_stampMs = ms;
        m_stampOffset = now.offsetFromUtc();
    }
    return m_stamp;
}

QByteArray& SessionLog::BeginLine()
{
    // truncate(0) keeps the buffer's capacity for the next line.
    m_line.truncate(0);
    m_line += Stamp();
    m_line += ' ';
    // Marks where the event starts, so a stream without timestamps gets the line from that point.
    m_lineStampSize = m_line.size();
    return m_line;
}

void SessionLog::EndLine()
{
    m_line += '\n';
    if (m_file && m_file->IsOpen())
        m_file->Append(m_line);
    if (m_stream && m_stream->IsOpen())
        m_stream->Append(m_streamTimestamps ? QByteArrayView(m_line) : QByteArrayView(m_line).sliced(m_lineStampSize));
}

bool SessionLog::Flush(QString* error)
{
    bool ok = true;
    for (LogWriter* writer : {m_file, m_stream}) {
        if (!writer || !writer->IsOpen())
            continue;
        const QString name = writer->Name();
        // Every open writer is flushed; error holds only the first failure.
        if (!writer->Flush() && ok) {
            ok = false;
            if (error)
                *error = name + QStringLiteral(": ") + writer->LastError();
        }
    }
    return ok;
}
