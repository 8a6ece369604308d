#include "SessionLog.h"

#include <QDir>
#include <QFileInfo>

SessionLog::SessionLog(QObject* parent) : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

SessionLog::~SessionLog() { Close(); }

bool SessionLog::Open(const QString& path, QString* error)
{
    Close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = QStringLiteral("cannot create folder ") + folder;
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_path = path;
    return true;
}

bool SessionLog::OpenDescriptor(int descriptor, QString* error)
{
    Close();
    if (!m_file.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_path.clear();
    return true;
}

bool SessionLog::CopyToDescriptor(int descriptor, QString* error)
{
    m_copy.close();
    if (!m_copy.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        if (error)
            *error = m_copy.errorString();
        return false;
    }
    return true;
}

void SessionLog::Close()
{
    if (!m_file.isOpen())
        return;
    Flush();
    m_flushTimer.stop();
    m_file.close();
    m_copy.close();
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

void SessionLog::Write(const QByteArray& event)
{
    if (!IsOpen())
        return;
    const QDateTime now = m_clock();
    // Many lines share a millisecond under load: the time text is made once per millisecond.
    const qint64 ms = now.toMSecsSinceEpoch();
    if (ms != m_stampMs || now.offsetFromUtc() != m_stampOffset || m_stamp.isEmpty()) {
        m_stamp = Timestamp(now).toUtf8();
        m_stampMs = ms;
        m_stampOffset = now.offsetFromUtc();
    }
    QByteArray bytes;
    bytes.reserve(m_stamp.size() + event.size() + 2);
    bytes += m_stamp;
    bytes += ' ';
    bytes += event;
    bytes += '\n';
    if (m_file.write(bytes) != bytes.size() || (m_copy.isOpen() && m_copy.write(bytes) != bytes.size())) {
        Fail();
        return;
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

bool SessionLog::Flush()
{
    if (!m_file.isOpen())
        return false;
    if (!m_file.flush() || (m_copy.isOpen() && !m_copy.flush())) {
        Fail();
        return false;
    }
    return true;
}

void SessionLog::Fail()
{
    const QString reason = m_file.error() != QFileDevice::NoError ? m_file.errorString() : m_copy.errorString();
    m_flushTimer.stop();
    // What is still buffered cannot be written either; drop it with the descriptor.
    m_file.close();
    m_file.unsetError();
    m_copy.close();
    m_copy.unsetError();
    Q_EMIT WriteFailed(reason);
}
