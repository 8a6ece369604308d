// Typed line settings: the text form the window's operations take, parsed once, and what the
// link then sets on a real pseudo-terminal.
#include "LineSettings.h"
#include "PtyDevice.h"
#include "SerialLink.h"

#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Checks LineSettings::Parse against a table of texts, and SerialLink against a real
// pseudo-terminal from PtyDevice, where the link takes its settings as text through Configure and
// a bad text only shows up when Open fails.
class TestLineSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void appliedToTheLine_data();
    void appliedToTheLine();
    void unparsableTextFailsTheOpen();
};

void TestLineSettings::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("stop");

    // The expected fields are ints so that the QSerialPort enum values can share one column type;
    // invalid rows fill them with zeros that parse() never reads.
    QTest::newRow("configuration port") << "38400,n,8,1" << true << 38400 << int(QSerialPort::NoParity) << 8
                                        << int(QSerialPort::OneStop);
    QTest::newRow("odd, 7, 2") << "9600,o,7,2" << true << 9600 << int(QSerialPort::OddParity) << 7
                               << int(QSerialPort::TwoStop);
    QTest::newRow("even, 1.5") << "1200,e,5,1.5" << true << 1200 << int(QSerialPort::EvenParity) << 5
                               << int(QSerialPort::OneAndHalfStop);
    // Parity letters are taken only in lower case, so "N" gives no value; the rows below reject a
    // missing part, a non-number, a zero baud, nine data bits and stop bits of 3.
    QTest::newRow("upper-case parity") << "38400,N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("three parts") << "38400,n,8" << false << 0 << 0 << 0 << 0;
    QTest::newRow("baud not a number") << "fast,n,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("zero baud") << "0,n,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("nine data bits") << "38400,n,9,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("stop 3") << "38400,n,8,3" << false << 0 << 0 << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0 << 0;
}

void TestLineSettings::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto s = LineSettings::Parse(text);
    QCOMPARE(s.has_value(), valid);
    // Invalid rows end after the has_value check, so their zero columns are never compared.
    if (!valid)
        return;
    QTEST(s->baudRate, "baud");
    QTEST(int(s->parity), "parity");
    QTEST(int(s->dataBits), "data");
    QTEST(int(s->stopBits), "stop");
    QCOMPARE(s->ToText(), text);  // the text form comes back as it was given
}

void TestLineSettings::appliedToTheLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflagSet");  // bits that must be set
    QTest::addColumn<uint>("cflagClear");  // bits that must be clear
    // Each row names cflag bits by mask: the set mask must all be present and the clear mask all
    // absent, and other bits are not checked; for 38400,n,8,1 the size field must be CS8 and
    // neither PARENB nor CSTOPB may be set.
    QTest::newRow("38400,n,8,1") << "38400,n,8,1" << uint(B38400) << uint(CS8) << uint(PARENB | CSTOPB);
    // A pseudo-terminal keeps speed and stop bits but refuses other sizes and parity: those
    // are left to the text table above.
    QTest::newRow("9600,n,8,2") << "9600,n,8,2" << uint(B9600) << uint(CS8 | CSTOPB) << uint(PARENB);
    QTest::newRow("19200,n,8,1") << "19200,n,8,1" << uint(B19200) << uint(CS8) << uint(PARENB | CSTOPB);
}

void TestLineSettings::appliedToTheLine()
{
    QFETCH(QString, text);
    QFETCH(uint, speed);
    QFETCH(uint, cflagSet);
    QFETCH(uint, cflagClear);
    PtyDevice device;
    QVERIFY(device.IsValid());
    SerialLink link;
    link.Configure(1, text);
    link.SetDevicePath(device.SlavePath());
    const auto opened = link.Open();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    QCOMPARE(link.Settings(), text);
    // The line's settings belong to the tty, so another descriptor on it reads them back.
    const int fd = ::open(device.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    // The descriptor is closed before the result is checked, so a failing QCOMPARE, which returns
    // from the test, does not leave it open.
    const int got = ::tcgetattr(fd, &t);
    ::close(fd);
    QCOMPARE(got, 0);
    QCOMPARE(uint(cfgetospeed(&t)), speed);
    // CSIZE is a field of several bits, so it must equal the wanted size as a whole; a smaller
    // size's bits can be a subset of CS8's.
    QCOMPARE(uint(t.c_cflag & CSIZE), uint(cflagSet & CSIZE));
    // The set bits outside CSIZE, such as CSTOPB, must all be present.
    QCOMPARE(uint(t.c_cflag & (cflagSet & ~CSIZE)), uint(cflagSet & ~CSIZE));
    QCOMPARE(uint(t.c_cflag & cflagClear), 0u);
    link.Close();
}

void TestLineSettings::unparsableTextFailsTheOpen()
{
    PtyDevice device;
    QVERIFY(device.IsValid());
    SerialLink link;
    // Semicolons in place of commas make the text unparsable: Open must fail, name the given text
    // in its error and leave the link closed.
    link.Configure(1, QStringLiteral("38400;n;8;1"));
    link.SetDevicePath(device.SlavePath());
    const auto opened = link.Open();
    QVERIFY(!opened.ok());
    QVERIFY2(opened.error().contains(QStringLiteral("38400;n;8;1")), qPrintable(opened.error()));
    QVERIFY(!link.IsOpen());
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "tst_linesettings.moc"
