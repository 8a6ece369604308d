// The serial link takes a device for one process by its device number, however its path is
// written, and opens nothing that is not a serial line.
#include "DeviceLock.h"
#include "PtyDevice.h"
#include "SerialLink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Opens the slave side of a pseudo-terminal through two SerialLink objects, one by a symbolic link
// and one by the real path, and expects the second to be refused as busy until the first closes. A
// data-driven test then feeds Open paths that are not serial lines and checks the failure kind, a
// fragment of the message and that the link stays closed. Every SerialLink is configured with port
// 1 and the configuration-port settings before its path is set and it is opened. Temporary folders
// made by a test are removed when it ends.
class TestDeviceLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneDeviceUnderTwoNames();
    void onlySerialLines_data();
    void onlySerialLines();
};

void TestDeviceLock::oneDeviceUnderTwoNames()
{
    PtyDevice device;
    QVERIFY(device.IsValid());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyDTU"));
    // The symbolic link gives the same device a second name, so the two opens below collide only
    // if the lock goes by the device and not by the path string.
    QVERIFY(QFile::link(device.SlavePath(), link));

    SerialLink first;
    first.Configure(1, LineSettings::ConfigurationPort());
    first.SetDevicePath(link);
    const auto opened = first.Open();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));

    SerialLink second;
    second.Configure(1, LineSettings::ConfigurationPort());
    second.SetDevicePath(device.SlavePath());
    // The second open uses the real slave path while the first holds the device through the link;
    // it must fail with Busy, not with a general failure.
    const auto refused = second.Open();
    QVERIFY(!refused.ok());
    QCOMPARE(refused.kind(), DeviceFailure::Busy);
    QVERIFY2(refused.error().contains(QStringLiteral("busy")), qPrintable(refused.error()));

    // The lock goes with the port.
    first.Close();
    // The same object that was refused opens now, so a failed Open leaves a SerialLink that can be
    // opened again.
    const auto reopened = second.Open();
    QVERIFY2(reopened.ok(), qPrintable(reopened.error()));
}

void TestDeviceLock::onlySerialLines_data()
{
    QTest::addColumn<QString>("path");  // "FILE", "FIFO" and "MISSING" are made in a folder
    QTest::addColumn<DeviceFailure>("failure");
    QTest::addColumn<QString>("says");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << DeviceFailure::NotSerial
                               << QStringLiteral("memory device");
    QTest::newRow("/dev/tty") << QStringLiteral("/dev/tty") << DeviceFailure::NotSerial
                              << QStringLiteral("controlling terminal");
    QTest::newRow("/dev/ptmx") << QStringLiteral("/dev/ptmx") << DeviceFailure::NotSerial << QStringLiteral("ptmx");
    QTest::newRow("a regular file") << QStringLiteral("FILE") << DeviceFailure::NotSerial
                                    << QStringLiteral("a regular file");
    QTest::newRow("a FIFO") << QStringLiteral("FIFO") << DeviceFailure::NotSerial << QStringLiteral("a FIFO");
    // The Missing row has an empty expected fragment, and QString::contains of an empty string is
    // true, so any message passes for it.
    QTest::newRow("nothing") << QStringLiteral("MISSING") << DeviceFailure::Missing << QString();
}

void TestDeviceLock::onlySerialLines()
{
    QFETCH(QString, path);
    QFETCH(DeviceFailure, failure);
    QFETCH(QString, says);
    QTemporaryDir dir;
    if (path == QLatin1String("FILE")) {
        path = dir.filePath(QStringLiteral("file"));
        QFile f(path);
        // Opening for writing creates an empty regular file; the QFile closes when it leaves this
        // block.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (path == QLatin1String("FIFO")) {
        path = dir.filePath(QStringLiteral("fifo"));
        // Mode 0600 keeps the FIFO to the owner; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (path == QLatin1String("MISSING")) {
        path = dir.filePath(QStringLiteral("missing"));
    }
    SerialLink link;
    link.Configure(1, LineSettings::ConfigurationPort());
    link.SetDevicePath(path);
    const auto opened = link.Open();  // a FIFO must not block the open
    QVERIFY(!opened.ok());
    QCOMPARE(opened.kind(), failure);
    QVERIFY2(opened.error().contains(says), qPrintable(opened.error()));
    // After any refusal the link must report itself closed, not half open.
    QVERIFY(!link.IsOpen());

    // A pseudo-terminal is a serial line.
    PtyDevice device;
    // Checked after the refusals, so a positive case shows the check does not turn down every
    // path.
    QVERIFY(CheckSerialDevice(device.SlavePath()).ok());
}

QTEST_GUILESS_MAIN(TestDeviceLock)
#include "tst_session_devicelock.moc"
