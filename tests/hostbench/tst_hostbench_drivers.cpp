// Both drivers of the server session fed the same client traffic: the window (offscreen, its
// log box ticked) and `hostbench --headless` (the built program, --log FILE). Their session logs
// must hold the same lines, times and client ports aside, whatever the window displays.
#include "CCenterServerDlg.h"
#include "FolderDialog.h"
#include "NetHelpers.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace NetHelpers;
using Protocol = CenterServer::Protocol;

namespace {

QStringList LogLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until the log at path holds count lines (a line reaches the file within 250 ms).
bool Logged(const QString& path, int count)
{
    return QTest::qWaitFor([&] { return LogLines(path).size() >= count; }, 10000);
}

// The lines without their times, the server's port as PORT and each client as A, B, ... in
// the order they first appear.
QStringList Normalised(const QStringList& lines, int serverPort)
{
    static const QRegularExpression client(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
    QHash<QString, QString> names;
    QStringList out;
    for (QString line : lines) {
        line = line.section(QLatin1Char(' '), 1);
        line.replace(QStringLiteral("127.0.0.1 ") + QString::number(serverPort), QStringLiteral("127.0.0.1 PORT"));
        QRegularExpressionMatch match;
        while ((match = client.match(line)).hasMatch()) {
            QString& name = names[match.captured(0)];
            if (name.isEmpty())
                name = QString(QChar(char16_t(u'A' + names.size() - 1)));
            line.replace(match.capturedStart(0), match.capturedLength(0), name);
        }
        out << line;
    }
    return out;
}

// The traffic: two clients, a registration text, a GBK character split across two blocks, a
// zero byte, control bytes, a close (TCP) and a stop with a client still there. logged(n)
// returns once the server's log holds n lines; stop() stops the server.
bool Feed(Protocol protocol, int port, const std::function<bool(int)>& logged, const std::function<bool()>& stop)
{
    const QByteArray zhong = QStringEncoder("GBK").encode(QStringLiteral("中"));
    const QByteArray wen = QStringEncoder("GBK").encode(QStringLiteral("文"));
    const QByteArray rest = zhong.mid(1) + wen + QByteArray("\0tail", 5);
    if (protocol == Protocol::Tcp) {
        auto a = ConnectTcp(port);
        if (!a || !logged(2))
            return false;
        a->write("DTU-0001\r\n");
        if (!logged(3))
            return false;
        auto b = ConnectTcp(port);
        if (!b || !logged(4))
            return false;
        b->write(zhong.left(1));
        if (!logged(5))
            return false;
        b->write(rest);
        if (!logged(6))
            return false;
        a->write("\x01\x02\x7F");
        if (!logged(7))
            return false;
        a->disconnectFromHost();
        if (!logged(8))
            return false;
        return stop() && logged(10);
    }
    auto a = BindUdp();
    auto b = BindUdp();
    if (!a || !b)
        return false;
    const auto to = static_cast<quint16>(port);
    a->writeDatagram("DTU-0001\r\n", QHostAddress::LocalHost, to);
    if (!logged(3))
        return false;
    b->writeDatagram(zhong.left(1), QHostAddress::LocalHost, to);
    if (!logged(5))
        return false;
    b->writeDatagram(rest, QHostAddress::LocalHost, to);
    if (!logged(6))
        return false;
    a->writeDatagram("\x01\x02\x7F", 3, QHostAddress::LocalHost, to);
    if (!logged(7))
        return false;
    return stop() && logged(10);
}

}  // namespace

class TestDrivers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameTrafficSameLog_data();
    void sameTrafficSameLog();

private:
    QTemporaryDir m_settingsDir;
};

void TestDrivers::initTestCase()
{
    // The window's settings go to a folder of this run, never the user's.
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestDrivers::sameTrafficSameLog_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<bool>("windowInHex");
    QTest::addColumn<QStringList>("expected");
    auto log = [](const QString& protocol) {
        return QStringList{
            QStringLiteral("start %1 127.0.0.1 PORT").arg(protocol),
            QStringLiteral("join A"),
            QStringLiteral("recv A 10 \"DTU-0001\\r\\n\" 44 54 55 2D 30 30 30 31 0D 0A"),
            QStringLiteral("join B"),
            QStringLiteral("recv B 1 \"\" D6"),
            QStringLiteral("recv B 8 \"中文\" D0 CE C4 00 74 61 69 6C"),
            QStringLiteral("recv A 3 \"\\u0001\\u0002\\u007f\" 01 02 7F"),
            QStringLiteral("leave A"),
            QStringLiteral("leave B"),
            QStringLiteral("stop %1 127.0.0.1 PORT").arg(protocol),
        };
    };
    QTest::newRow("TCP") << Protocol::Tcp << false << log(QStringLiteral("TCP"));
    // The log records each block's text, also while the window shows hex.
    QTest::newRow("TCP, the window showing hex") << Protocol::Tcp << true << log(QStringLiteral("TCP"));
    QTest::newRow("UDP") << Protocol::Udp << false << log(QStringLiteral("UDP"));
}

void TestDrivers::sameTrafficSameLog()
{
    QFETCH(Protocol, protocol);
    QFETCH(bool, windowInHex);
    QFETCH(QStringList, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The window, its log in a folder of its own.
    QStringList windowLog;
    int windowPort = -1;
    {
        const QString logFolder = folder.filePath(QStringLiteral("window"));
        CCenterServerDlg dialog;
        dialog.show();
        FolderDialog::SetHandler([&](QWidget*, const QString&, const QString&) { return logFolder; });
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("logFolderButton")), Qt::LeftButton);
        auto* logCheck = dialog.findChild<QCheckBox*>(QStringLiteral("logCheck"));
        QTest::mouseClick(logCheck, Qt::LeftButton);
        QVERIFY(logCheck->isChecked());
        const QString path = dialog.Log().Path();
        if (windowInHex)
            QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("hexCheck")), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QRadioButton*>(protocol == Protocol::Tcp ? QStringLiteral("tcpRadio")
                                                                                    : QStringLiteral("udpRadio")),
                          Qt::LeftButton);
        windowPort = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
        dialog.findChild<QLineEdit*>(QStringLiteral("addressEdit"))->setText(kLoopback);
        dialog.findChild<QLineEdit*>(QStringLiteral("portEdit"))->setText(QString::number(windowPort));
        auto* startButton = dialog.findChild<QPushButton*>(QStringLiteral("startButton"));
        QTest::mouseClick(startButton, Qt::LeftButton);
        QVERIFY(dialog.Server().IsRunning());
        const bool fed = Feed(
            protocol, windowPort, [&](int lines) { return Logged(path, lines); },
            [&] {
                QTest::mouseClick(startButton, Qt::LeftButton);
                return !dialog.Server().IsRunning();
            });
        QVERIFY2(fed, qPrintable(LogLines(path).join(QLatin1Char('\n'))));
        QTest::mouseClick(logCheck, Qt::LeftButton);
        windowLog = LogLines(path);
        FolderDialog::SetHandler(nullptr);
    }

    // The headless server, the built program.
    const QString path = folder.filePath(QStringLiteral("headless.log"));
    const int port = protocol == Protocol::Tcp ? FreeTcpPort() : FreeUdpPort();
    QProcess headless;
    headless.start(QStringLiteral(HOSTBENCH_PATH),
                   {QStringLiteral("--headless"),
                    protocol == Protocol::Tcp ? QStringLiteral("--tcp") : QStringLiteral("--udp"),
                    QStringLiteral("--address"), kLoopback, QStringLiteral("--port"), QString::number(port),
                    QStringLiteral("--log"), path, QStringLiteral("--quiet")});
    QVERIFY(headless.waitForStarted(5000));
    QVERIFY2(Logged(path, 1), qPrintable(QString::fromUtf8(headless.readAllStandardError())));
    const bool fed = Feed(
        protocol, port, [&](int lines) { return Logged(path, lines); },
        [&] {
            headless.terminate();
            return headless.waitForFinished(10000) && headless.exitStatus() == QProcess::NormalExit
                && headless.exitCode() == 0;
        });
    QVERIFY2(fed, qPrintable(LogLines(path).join(QLatin1Char('\n'))));
    const QStringList headlessLog = LogLines(path);

    QCOMPARE(Normalised(windowLog, windowPort), Normalised(headlessLog, port));
    QCOMPARE(Normalised(headlessLog, port), expected);
}

QTEST_MAIN(TestDrivers)
#include "tst_hostbench_drivers.moc"
