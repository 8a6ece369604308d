#include "SessionLog.h"

#include "DataFormat.h"

#include <QDir>
#include <QFileInfo>

SessionLog::SessionLog(QObject* parent)
    : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

SessionLog::~SessionLog()
{
    Close();
}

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
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append,
                     QFile::ReadOwner | QFile::WriteOwner)) {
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

QString SessionLog::DefaultFolder()
{
    return QDir::homePath() + QStringLiteral("/hostbench-logs");
}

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

QString SessionLog::Quote(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '"': quoted += QStringLiteral("\\\""); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\t': quoted += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

void SessionLog::ServerStarted(const QString& protocol, const QString& address, int port)
{
    Write(QStringLiteral("start ") + protocol + QLatin1Char(' ') + address + QLatin1Char(' ')
          + QString::number(port));
}

void SessionLog::ServerStopped(const QString& protocol, const QString& address, int port)
{
    Write(QStringLiteral("stop ") + protocol + QLatin1Char(' ') + address + QLatin1Char(' ')
          + QString::number(port));
}

void SessionLog::ClientJoined(const QString& identity)
{
    Write(QStringLiteral("join ") + identity);
}

void SessionLog::ClientLeft(const QString& identity)
{
    Write(QStringLiteral("leave ") + identity);
}

void SessionLog::Received(const QString& identity, const QByteArray& bytes, const QString& shown)
{
    if (!IsOpen())
        return;  // spares the hex text of every block while nothing is logged
    Write(QStringLiteral("recv ") + identity + QLatin1Char(' ') + QString::number(bytes.size())
          + QLatin1Char(' ') + Quote(shown) + QLatin1Char(' ') + DataFormat::FormatHex(bytes).trimmed());
}

void SessionLog::Sent(const QString& identity, const QByteArray& bytes)
{
    if (!IsOpen())
        return;
    Write(QStringLiteral("send ") + identity + QLatin1Char(' ') + QString::number(bytes.size())
          + QLatin1Char(' ') + DataFormat::FormatHex(bytes).trimmed());
}

void SessionLog::Write(const QString& event)
{
    if (!IsOpen())
        return;
    const QString line = Timestamp(m_clock()) + QLatin1Char(' ') + event;
    QByteArray bytes = line.toUtf8();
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
