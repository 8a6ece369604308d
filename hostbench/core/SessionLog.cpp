#include "SessionLog.h"

#include "LogFileOpener.h"

#include <QDir>
#include <QFileInfo>

SessionLog::SessionLog(QObject* parent) : QObject(parent) {}

SessionLog::~SessionLog()
{
    // Its receivers may be half destroyed by now: the last lines go out without a word.
    blockSignals(true);
    Close();
}

LogWriter* SessionLog::MakeWriter(const QString& name, bool timestamps)
{
    auto* writer = new LogWriter(name, this);
    writer->SetLostLineMaker([this, timestamps](quint64 count, const QString& reason) {
        QByteArray line = timestamps ? Stamp() + ' ' : QByteArray();
        line += "lost " + QByteArray::number(count) + ' ' + QuoteUtf8(reason) + '\n';
        return line;
    });
    auto failed = [this, writer](const QString& reason, bool gone) {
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
    writer = nullptr;
    const quint64 unwritten = closing->Close();
    if (unwritten > 0)
        Q_EMIT LinesNotWritten(closing->Name(), unwritten, closing->LastError());
    closing->deleteLater();
}

bool SessionLog::Open(const QString& path, QString* error)
{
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
    quoted.reserve(text.size() * 3 / 2 + 8);
    quoted += '"';
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i];
        if (!NeedsEscape(c))
            continue;
        // Characters between escapes go over in one conversion.
        quoted += QStringView(text).mid(run, i - run).toUtf8();
        run = i + 1;
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\r': quoted += "\\r"; break;
        case '\n': quoted += "\\n"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += "\\u" + QByteArray::number(c, 16).rightJustified(4, '0');
        }
    }
    quoted += QStringView(text).mid(run).toUtf8();
    quoted += '"';
    return quoted;
}

void SessionLog::AppendHex(QByteArray& out, const QByteArray& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    out.resize(start + qMax<qsizetype>(bytes.size() * 3 - 1, 0));
    char* at = out.data() + start;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto value = static_cast<unsigned char>(bytes[i]);
        if (i > 0)
            *at++ = ' ';
        *at++ = kDigits[value >> 4];
        *at++ = kDigits[value & 0x0F];
    }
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

void SessionLog::Received(const QString& identity, const QByteArray& bytes, const QString& shown)
{
    if (!IsOpen())
        return;  // spares the hex text of every block while nothing is logged
    QByteArray event
        = "recv " + identity.toUtf8() + ' ' + QByteArray::number(bytes.size()) + ' ' + QuoteUtf8(shown) + ' ';
    AppendHex(event, bytes);
    Write(event);
}

void SessionLog::Sent(const QString& identity, const QByteArray& bytes)
{
    if (!IsOpen())
        return;
    QByteArray event = "send " + identity.toUtf8() + ' ' + QByteArray::number(bytes.size()) + ' ';
    AppendHex(event, bytes);
    Write(event);
}

void SessionLog::Write(const QString& event) { Write(event.toUtf8()); }

QByteArray SessionLog::Stamp()
{
    const QDateTime now = m_clock();
    // Many lines share a millisecond under load: the time text is made once per millisecond.
    const qint64 ms = now.toMSecsSinceEpoch();
    if (ms != m_stampMs || now.offsetFromUtc() != m_stampOffset || m_stamp.isEmpty()) {
        m_stamp = Timestamp(now).toUtf8();
        m_stampMs = ms;
        m_stampOffset = now.offsetFromUtc();
    }
    return m_stamp;
}

void SessionLog::Write(const QByteArray& event)
{
    if (!IsOpen())
        return;
    const QByteArray stamp = Stamp();
    QByteArray line;
    line.reserve(stamp.size() + event.size() + 2);
    line += stamp;
    line += ' ';
    line += event;
    line += '\n';
    if (m_file && m_file->IsOpen())
        m_file->Append(line);
    if (m_stream && m_stream->IsOpen())
        m_stream->Append(m_streamTimestamps ? line : line.mid(stamp.size() + 1));
}

bool SessionLog::Flush(QString* error)
{
    bool ok = true;
    for (LogWriter* writer : {m_file, m_stream}) {
        if (!writer || !writer->IsOpen())
            continue;
        const QString name = writer->Name();
        if (!writer->Flush() && ok) {
            ok = false;
            if (error)
                *error = name + QStringLiteral(": ") + writer->LastError();
        }
    }
    return ok;
}
