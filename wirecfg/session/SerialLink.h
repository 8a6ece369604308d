#pragma once
// The only channel to the DTU: a thin facade over QSerialPort on the GUI thread.
#include "DeviceLock.h"
#include "LineSettings.h"
#include "Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QSerialPort;

class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Port number 1-9 (COMn) and a settings string such as "38400,n,8,1" (a text that does
    // not parse makes the next Open fail). Called only while the port is closed.
    void Configure(quint16 portNumber, const QString& settings);
    void Configure(quint16 portNumber, const LineSettings& line);
    // A device path used instead of resolving the port number (the command line's -p PATH);
    // an empty path resolves the number again. Called only while the port is closed.
    void SetDevicePath(const QString& path) { m_devicePath = path; }
    // The path Open will use: the device path when set, otherwise the resolved COMn.
    QString TargetPath() const;
    // Opens the configured port: links are followed to the device, which must be a serial
    // line (not a file, /dev/null, a console or this program's own terminal), and the
    // device is taken for this process alone by its device number before the serial layer
    // opens it. A failure holds the text of whichever refused (the serial layer's own text
    // for its failures); Busy when another process holds the device.
    Result<DeviceFailure> Open();
    void Close();
    bool IsOpen() const;
    // Queues the whole block and hands it to the tty at once. Fails on a closed port.
    Result<> Write(const QByteArray& block);
    // Every byte waiting in the input buffer.
    QByteArray ReadAll();
    // The bytes waiting, left in place for the next ReadAll.
    QByteArray Peek() const;
    qint64 BytesAvailable() const;

    quint16 PortNumber() const { return m_portNumber; }
    QString Settings() const { return m_settings; }

    // COMn to a device path: WIRECFG_COMn when set; otherwise the n-th serial device present
    // now, in the order /dev/ttyUSB*, /dev/ttyACM*, then real /dev/ttyS* ports. Empty when
    // there is none. On Windows COMn is simply "COMn".
    static QString ResolvePort(int portNumber);
    // The same for several ports at once: devices is the result of one SerialDevices() scan.
    static QString ResolvePort(int portNumber, const QStringList& devices);
    // The serial devices present now, in COMn order (empty on Windows, where COMn is a name).
    static QStringList SerialDevices();

Q_SIGNALS:
    // Bytes are waiting (the receive notice).
    void DataReceived();
    // The device went away under an open port (unplugged adapter, closed pseudo-terminal).
    // The link is already closed when this is raised.
    void PortLost(const QString& errorText);

private:
    Result<> ApplySettings();

    QSerialPort* m_port;
    quint16 m_portNumber = 1;
    QString m_settings;  // the text form, as configured
    std::optional<LineSettings> m_line;
    QString m_devicePath;
    DeviceLock m_lock;
};
