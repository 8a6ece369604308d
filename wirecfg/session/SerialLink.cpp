#include "SerialLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

SerialLink::SerialLink(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    m_port->setReadBufferSize(0);  // the window takes every byte at each notice
    connect(m_port, &QSerialPort::readyRead, this, &SerialLink::DataReceived);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A vanished USB adapter reports a resource error; a hung-up line (the far end of a
        // pseudo-terminal closed) reads end-of-file, which the port reports as a read error
        // on every notice. Either way the line is gone: close it once and tell the window.
        if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_port->isOpen())
            return;
        const QString text = m_port->errorString();
        m_port->close();
        m_lock.Release();
        Q_EMIT PortLost(text);
    });
}

SerialLink::~SerialLink() = default;

void SerialLink::Configure(quint16 portNumber, const QString& settings)
{
    m_portNumber = portNumber;
    m_settings = settings;
    m_line = LineSettings::Parse(settings);
}

void SerialLink::Configure(quint16 portNumber, const LineSettings& line)
{
    m_portNumber = portNumber;
    m_settings = line.ToText();
    m_line = line;
}

Result<> SerialLink::ApplySettings()
{
    if (!m_line)
        return Result<>::Failure(tr("Invalid port settings \"%1\"").arg(m_settings));
    if (!m_port->setBaudRate(m_line->baudRate) || !m_port->setParity(m_line->parity)
        || !m_port->setDataBits(m_line->dataBits) || !m_port->setStopBits(m_line->stopBits))
        return Result<>::Failure(m_port->errorString());
    return Result<>::Success();
}

Result<DeviceFailure> SerialLink::Open()
{
    using Outcome = Result<DeviceFailure>;
    if (m_port->isOpen())
        return Outcome::Success();
    const QString path = TargetPath();
    if (path.isEmpty())
        return Outcome::Failure(DeviceFailure::Missing, tr("No such file or directory"));
    // The device itself, whatever link led to it: the serial layer's own lock file is named
    // after the path it is given.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return Outcome::Failure(DeviceFailure::Missing, tr("No such file or directory"));
    if (const Outcome serial = CheckSerialDevice(device); !serial)
        return serial;
    if (const Outcome locked = m_lock.Acquire(device); !locked)
        return locked;
    m_port->setPortName(device);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const bool busy = m_port->error() == QSerialPort::PermissionError && QFileInfo(device).isWritable();
        const QString text = m_port->errorString();
        m_lock.Release();
        return Outcome::Failure(busy ? DeviceFailure::Busy : DeviceFailure::Failed, text);
    }
    const Result<> applied = ApplySettings();
    if (!applied) {
        m_port->close();
        m_lock.Release();
        return Outcome::Failure(DeviceFailure::Failed, applied.error());
    }
    return Outcome::Success();
}

void SerialLink::Close()
{
    if (m_port->isOpen())
        m_port->close();
    m_lock.Release();
}

bool SerialLink::IsOpen() const { return m_port->isOpen(); }

Result<> SerialLink::Write(const QByteArray& block)
{
    if (!m_port->isOpen())
        return Result<>::Failure(tr("Port not open"));
    if (m_port->write(block) != block.size())
        return Result<>::Failure(m_port->errorString());
    // QSerialPort hands its buffer to the tty only from the event loop; flush now so each
    // line leaves at once and the paced sequences keep their spacing.
    m_port->flush();
    return Result<>::Success();
}

QByteArray SerialLink::ReadAll() { return m_port->readAll(); }

QByteArray SerialLink::Peek() const { return m_port->isOpen() ? m_port->peek(m_port->bytesAvailable()) : QByteArray(); }

qint64 SerialLink::BytesAvailable() const { return m_port->isOpen() ? m_port->bytesAvailable() : 0; }

QString SerialLink::TargetPath() const { return m_devicePath.isEmpty() ? ResolvePort(m_portNumber) : m_devicePath; }

namespace {

// WIRECFG_COMn, or an empty text when it is not set.
QString EnvironmentPath(int portNumber)
{
    const QByteArray env = qgetenv(QStringLiteral("WIRECFG_COM%1").arg(portNumber).toLatin1().constData());
    return QString::fromLocal8Bit(env);
}

}  // namespace

QString SerialLink::ResolvePort(int portNumber)
{
    if (portNumber < 1)
        return QString();
    // The device scan is only needed when the environment does not name the port.
    return ResolvePort(portNumber, EnvironmentPath(portNumber).isEmpty() ? SerialDevices() : QStringList());
}

QString SerialLink::ResolvePort(int portNumber, const QStringList& devices)
{
    if (portNumber < 1)
        return QString();
    const QString fromEnvironment = EnvironmentPath(portNumber);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef Q_OS_WIN
    Q_UNUSED(devices);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return portNumber <= devices.size() ? devices[portNumber - 1] : QString();
#endif
}

QStringList SerialLink::SerialDevices()
{
    QStringList found;
#ifndef Q_OS_WIN
    const QDir dev(QStringLiteral("/dev"));
    for (const char* pattern : {"ttyUSB*", "ttyACM*"}) {
        QStringList names = dev.entryList({QLatin1String(pattern)}, QDir::System | QDir::Files, QDir::Name);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;  // ttyUSB2 before ttyUSB10
        });
        for (const QString& n : names)
            found << dev.filePath(n);
    }
    // /dev/ttyS* nodes always exist; only those backed by a real UART have a device link in sysfs.
    QStringList serial = dev.entryList({QStringLiteral("ttyS*")}, QDir::System | QDir::Files, QDir::Name);
    std::sort(serial.begin(), serial.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const QString& n : serial) {
        const QFileInfo sys(QStringLiteral("/sys/class/tty/%1/device/driver").arg(n));
        if (!sys.exists())
            continue;
        if (sys.symLinkTarget().endsWith(QLatin1String("serial8250"))) {
            // The 8250 driver registers ports that have no hardware; those report type 0.
            QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(n));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
        }
        found << dev.filePath(n);
    }
#endif
    return found;
}
