// hostbench's receive path under load, and the floor it is compared with.
//
//   bench_ingest hostbench <hex|text> <bytes per client> <record file> [log]
//       The real CCenterServerDlg, offscreen, listening on 127.0.0.1. bench_feeder (a child
//       process) streams from six clients. Timed from the feeder's start until every byte has
//       been shown (the last block appended and the view repainted). Writes each block the
//       window received (client identity, size) to the record file. With "log" the session
//       log (记录到文件) is on, into a temporary folder.
//   bench_ingest flood <lines64|lf|binary|hex> <total bytes> <early bytes>
//       One client floods the window with a shape (hex: the GBK pattern in hex mode); the
//       process's RSS when <early bytes> have been shown and at the end.
//   bench_ingest headless <bytes per client> [both|text|hex]
//       `hostbench --headless --tcp --log FILE [--log-format F]` (standard output to /dev/null)
//       takes the six streams; timed until the log holds the six clients' leave lines.
//   bench_ingest deafecho <seconds>
//       `hostbench --headless --tcp --echo --quiet` and one client that sends as fast as it can
//       for <seconds> and never reads its echo; the server's RSS before and at the end.
//   bench_ingest ncatfile <bytes per client>
//       `ncat -l -k > FILE` takes the same streams; timed until the file holds every byte.
//   bench_ingest plain <record file>
//       A bare QPlainTextEdit of the same size appends the same display texts, one block per
//       pass of the event loop, as the window received them. The texts are built beforehand.
//   bench_ingest ncat <bytes per client>
//       `ncat -l -k` sinks the same streams into a pipe; timed until the last byte arrives.
//   bench_ingest growth
//       Cost of one headed 1 KB block appended to the receive area (and repainted) when it
//       already shows 1 MB and 50 MB.
#include "BenchCommon.h"
#include "CCenterServerDlg.h"
#include "CenterServer.h"
#include "DataFormat.h"
#include "FolderDialog.h"
#include "ReceiveTextEdit.h"
#include "StreamPattern.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kClients = 6;

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString FeederPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_feeder"); }

QString Heading(const QString& identity) { return QStringLiteral("收到【") + identity + QStringLiteral("】数据："); }

// Ticks 记录到文件 with the window's log folder set to folder.
void StartLog(CCenterServerDlg& dlg, const QString& folder)
{
    FolderDialog::SetHandler([folder](QWidget*, const QString&, const QString&) { return folder; });
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("logFolderButton")), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QCheckBox*>(QStringLiteral("logCheck")), Qt::LeftButton);
}

// The window started on 127.0.0.1 and a free port, or 0.
quint16 StartWindow(CCenterServerDlg& dlg, bool hex)
{
    const quint16 port = FreePort();
    dlg.findChild<QLineEdit*>(QStringLiteral("addressEdit"))->setText(QStringLiteral("127.0.0.1"));
    dlg.findChild<QLineEdit*>(QStringLiteral("portEdit"))->setText(QString::number(port));
    if (hex)
        QTest::mouseClick(dlg.findChild<QCheckBox*>(QStringLiteral("hexCheck")), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    return dlg.Server().IsRunning() ? port : 0;
}

int RunHostbench(bool hex, qint64 perClient, const QString& recordPath, bool log)
{
    CCenterServerDlg dlg;
    dlg.show();
    Bench::Wait(50);
    QTemporaryDir logFolder;
    if (log)
        StartLog(dlg, logFolder.path());
    const quint16 port = FreePort();
    auto* address = dlg.findChild<QLineEdit*>(QStringLiteral("addressEdit"));
    auto* portEdit = dlg.findChild<QLineEdit*>(QStringLiteral("portEdit"));
    auto* receive = dlg.findChild<ReceiveTextEdit*>(QStringLiteral("receiveEdit"));
    address->setText(QStringLiteral("127.0.0.1"));
    portEdit->setText(QString::number(port));
    if (hex)
        QTest::mouseClick(dlg.findChild<QCheckBox*>(QStringLiteral("hexCheck")), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    if (!dlg.Server().IsRunning()) {
        Bench::Note(QStringLiteral("hostbench did not start on 127.0.0.1:%1").arg(port));
        return 1;
    }
    Bench::Wait(100);

    QFile record(recordPath);
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&record);
    out << (hex ? "hex" : "text") << ' ' << receive->width() << ' ' << receive->height() << '\n';

    const qint64 total = perClient * kClients;
    qint64 received = 0;
    qint64 blocks = 0;
    // Passes of the event loop, so the floor can hand its edit the same blocks per pass.
    qint64 passes = 0;
    QTimer passCounter;
    QObject::connect(&passCounter, &QTimer::timeout, &dlg, [&] { ++passes; });
    passCounter.start(0);
    const qint64 baseRss = Bench::RssKiB();
    // Connected after the window: by the time this runs, the block is in the receive area.
    QObject::connect(&dlg.Server(), &CenterServer::ClientData, &dlg, [&](int slot, const QByteArray& bytes) {
        received += bytes.size();
        ++blocks;
        out << passes << ' ' << dlg.Server().Slot(slot).Identity() << ' ' << bytes.size() << '\n';
    });

    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Bench::StallMeter stall(5);
    QElapsedTimer clock;
    stall.Start();
    clock.start();
    feeder.start(FeederPath(), {QString::number(port), QString::number(kClients), QString::number(perClient)});
    const bool done = Bench::WaitFor([&] { return received >= total; }, 600000);
    // The last block is in the document; show it.
    receive->viewport()->repaint();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    stall.Stop();
    feeder.waitForFinished(10000);
    out.flush();
    if (!done) {
        Bench::Note(QStringLiteral("only %1 of %2 bytes arrived").arg(received).arg(total));
        return 1;
    }
    const qint64 peak = Bench::PeakRssKiB();
    const double megabytes = double(total) / 1e6;
    const qint64 characters = receive->document()->characterCount();
    const bool atEnd = receive->verticalScrollBar()->value() == receive->verticalScrollBar()->maximum();
    Bench::Note(QStringLiteral("hostbench %1: %2 MB in %3 blocks, %4 s, %5 characters, view at end: %6, "
                               "RSS before %7 MiB, peak %8 MiB")
                    .arg(hex ? QStringLiteral("hex") : QStringLiteral("text"))
                    .arg(megabytes)
                    .arg(blocks)
                    .arg(seconds, 0, 'f', 2)
                    .arg(characters)
                    .arg(atEnd)
                    .arg(baseRss / 1024.0, 0, 'f', 1)
                    .arg(peak / 1024.0, 0, 'f', 1));
    Bench::Note(QStringLiteral(
                    "longest event-loop gap %1 ms (thread busy %4 ms of it), ending %2 ms after the start; %3 passes")
                    .arg(stall.MaxGapMs(), 0, 'f', 1)
                    .arg(stall.MaxGapEndMs(), 0, 'f', 1)
                    .arg(passes)
                    .arg(stall.MaxGapCpuMs(), 0, 'f', 1));
    if (!stall.LongGaps().isEmpty())
        Bench::Note(QStringLiteral("gaps over 50 ms: ") + stall.LongGaps().join(QLatin1String(", ")));
    Bench::Result("seconds", seconds);
    Bench::Result("max_gap_ms", stall.MaxGapMs());
    Bench::Result("max_gap_busy_ms", stall.MaxGapCpuMs());
    Bench::Result("peak_rss_mib", peak / 1024.0);
    Bench::Result("peak_rss_mib_per_mb", peak / 1024.0 / megabytes);
    Bench::Result("characters", double(characters));
    Bench::Result("blocks", double(blocks));
    if (log) {
        const qint64 logBytes = QFile(dlg.Log().Path()).size();
        Bench::Note(QStringLiteral("session log %1: %2 MB").arg(dlg.Log().Path()).arg(double(logBytes) / 1e6));
        Bench::Result("log_mb", double(logBytes) / 1e6);
    }
    return 0;
}

int RunFlood(const QString& shape, qint64 total, qint64 early)
{
    CCenterServerDlg dlg;
    dlg.show();
    Bench::Wait(50);
    const bool hex = shape == QLatin1String("hex");
    const quint16 port = StartWindow(dlg, hex);
    if (port == 0)
        return 1;
    auto* receive = dlg.findChild<ReceiveTextEdit*>(QStringLiteral("receiveEdit"));
    Bench::Wait(100);
    const qint64 startRss = Bench::RssKiB();
    qint64 received = 0;
    qint64 earlyRss = 0;
    QObject::connect(&dlg.Server(), &CenterServer::ClientData, &dlg, [&](int, const QByteArray& bytes) {
        received += bytes.size();
        if (earlyRss == 0 && received >= early)
            earlyRss = Bench::RssKiB();
    });
    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    feeder.start(
        FeederPath(),
        {QString::number(port), QStringLiteral("1"), QString::number(total), hex ? QStringLiteral("pattern") : shape});
    const bool done = Bench::WaitFor([&] { return received >= total; }, 3600000);
    receive->viewport()->repaint();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    feeder.waitForFinished(10000);
    if (!done) {
        Bench::Note(QStringLiteral("only %1 of %2 bytes arrived").arg(received).arg(total));
        return 1;
    }
    Bench::Wait(100);
    const qint64 endRss = Bench::RssKiB();
    Bench::Note(QStringLiteral("flood %1: %2 MB in %3 s; RSS at start %4 MiB, after %5 MB %6 MiB, at the end %7 MiB "
                               "(peak %8 MiB); %9 lines, %10 characters shown")
                    .arg(shape)
                    .arg(double(total) / 1e6)
                    .arg(seconds, 0, 'f', 1)
                    .arg(startRss / 1024.0, 0, 'f', 1)
                    .arg(double(early) / 1e6)
                    .arg(earlyRss / 1024.0, 0, 'f', 1)
                    .arg(endRss / 1024.0, 0, 'f', 1)
                    .arg(Bench::PeakRssKiB() / 1024.0, 0, 'f', 1)
                    .arg(receive->document()->blockCount())
                    .arg(receive->document()->characterCount()));
    Bench::Result("rss_early_mib", earlyRss / 1024.0);
    Bench::Result("rss_end_mib", endRss / 1024.0);
    Bench::Result("ratio", double(endRss) / double(earlyRss));
    Bench::Result("seconds", seconds);
    return 0;
}

// Waits until something listens on 127.0.0.1:port.
bool WaitListening(quint16 port)
{
    return Bench::WaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            const bool ok = probe.waitForConnected(100);
            probe.abort();
            return ok;
        },
        5000);
}

int RunHeadless(qint64 perClient, const QString& format)
{
    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("headless.log"));
    const quint16 port = FreePort();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(HOSTBENCH_PATH),
                 {QStringLiteral("--headless"), QStringLiteral("--tcp"), QStringLiteral("--address"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--log"),
                  logPath, QStringLiteral("--log-format"), format});
    if (!server.waitForStarted(5000))
        return 1;
    // The start line is flushed at once; a probe connection would add a join and a leave.
    QFile log(logPath);
    if (!Bench::WaitFor([&] { return QFile(logPath).size() > 0; }, 5000) || !log.open(QIODevice::ReadOnly))
        return 1;
    Bench::Wait(100);
    const QByteArray leave(" leave ");
    int leaves = 0;
    QByteArray carry;
    auto scan = [&] {
        while (true) {
            const QByteArray chunk = log.read(4 << 20);
            if (chunk.isEmpty())
                return;
            const QByteArray text = carry + chunk;
            for (qsizetype at = text.indexOf(leave); at >= 0; at = text.indexOf(leave, at + 1))
                ++leaves;
            carry = text.right(leave.size() - 1);
        }
    };
    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    feeder.start(FeederPath(), {QString::number(port), QString::number(kClients), QString::number(perClient)});
    const bool done = Bench::WaitFor(
        [&] {
            scan();
            return leaves >= kClients;
        },
        600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    feeder.waitForFinished(10000);
    const qint64 peak = Bench::StatusKiB("VmHWM", server.processId());
    server.terminate();
    server.waitForFinished(10000);
    if (!done)
        return 1;
    const qint64 logBytes = QFile(logPath).size();
    Bench::Note(QStringLiteral("hostbench --headless --log --log-format %6: %1 bytes in %2 s, log %3 MB, peak RSS "
                               "%4 MiB, exit %5")
                    .arg(perClient * kClients)
                    .arg(seconds, 0, 'f', 3)
                    .arg(double(logBytes) / 1e6)
                    .arg(peak / 1024.0, 0, 'f', 1)
                    .arg(server.exitCode())
                    .arg(format));
    Bench::Result("seconds", seconds);
    Bench::Result("log_mb", double(logBytes) / 1e6);
    Bench::Result("peak_rss_mib", peak / 1024.0);
    return 0;
}

int RunDeafEcho(int seconds)
{
    const quint16 port = FreePort();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(HOSTBENCH_PATH),
                 {QStringLiteral("--headless"), QStringLiteral("--tcp"), QStringLiteral("--address"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
                  QStringLiteral("--echo"), QStringLiteral("--quiet")});
    if (!server.waitForStarted(5000) || !WaitListening(port))
        return 1;
    Bench::Wait(300);
    const qint64 before = Bench::StatusKiB("VmRSS", server.processId());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const QByteArray block(64 * 1024, 'x');
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const ssize_t n = ::send(fd, block.constData(), static_cast<size_t>(block.size()), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else
            Bench::Wait(10);
    }
    const qint64 after = Bench::StatusKiB("VmRSS", server.processId());
    const qint64 peak = Bench::StatusKiB("VmHWM", server.processId());
    ::close(fd);
    server.terminate();
    server.waitForFinished(10000);
    Bench::Note(QStringLiteral("hostbench --headless --echo, a client that never reads: it sent %1 MB in %2 s; "
                               "server RSS %3 MiB before, %4 MiB at the end, peak %5 MiB, exit %6")
                    .arg(double(sent) / 1e6, 0, 'f', 1)
                    .arg(seconds)
                    .arg(before / 1024.0, 0, 'f', 1)
                    .arg(after / 1024.0, 0, 'f', 1)
                    .arg(peak / 1024.0, 0, 'f', 1)
                    .arg(server.exitCode()));
    Bench::Result("client_sent_mb", double(sent) / 1e6);
    Bench::Result("rss_before_mib", before / 1024.0);
    Bench::Result("rss_end_mib", after / 1024.0);
    Bench::Result("peak_rss_mib", peak / 1024.0);
    Bench::Result("ratio", double(after) / double(before));
    return 0;
}

int RunNcatFile(qint64 perClient)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ncat.out"));
    const quint16 port = FreePort();
    QProcess sink;
    sink.setStandardOutputFile(path);
    sink.start(QStringLiteral("ncat"),
               {QStringLiteral("-l"), QStringLiteral("-k"), QStringLiteral("127.0.0.1"), QString::number(port)});
    if (!sink.waitForStarted(5000) || !WaitListening(port))
        return 1;
    Bench::Wait(100);
    const qint64 total = perClient * kClients;
    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    feeder.start(FeederPath(), {QString::number(port), QString::number(kClients), QString::number(perClient)});
    const bool done = Bench::WaitFor([&] { return QFile(path).size() >= total; }, 600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    feeder.waitForFinished(10000);
    sink.terminate();
    sink.waitForFinished(3000);
    if (!done)
        return 1;
    Bench::Note(QStringLiteral("ncat -l -k > file: %1 bytes in %2 s").arg(total).arg(seconds, 0, 'f', 3));
    Bench::Result("seconds", seconds);
    return 0;
}

int RunPlain(const QString& recordPath)
{
    QFile record(recordPath);
    if (!record.open(QIODevice::ReadOnly))
        return 1;
    QTextStream in(&record);
    QString mode;
    int width = 0, height = 0;
    in >> mode >> width >> height;
    const bool hex = mode == QLatin1String("hex");

    // The display texts exactly as the window formats them, built before the clock starts.
    QList<QString> texts;
    QList<qint64> passOf;
    QHash<QString, qint64> offsets;
    std::map<QString, QStringDecoder> decoders;
    qint64 bytesTotal = 0;
    while (true) {
        QString identity;
        qint64 pass = 0, size = 0;
        in >> pass >> identity >> size;
        if (identity.isEmpty() || size <= 0)
            break;
        const QByteArray bytes = StreamPattern::Slice(offsets[identity], qsizetype(size));
        offsets[identity] += size;
        bytesTotal += size;
        QString display;
        if (hex) {
            display = DataFormat::FormatHex(bytes);
        } else {
            auto it = decoders.find(identity);
            if (it == decoders.end())
                it = decoders.emplace(identity, QStringDecoder("GBK")).first;
            display = it->second.decode(bytes);
        }
        texts << Heading(identity) + display + QStringLiteral("\r\n");
        passOf << pass;
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPlainTextEdit(&window);
    edit->setUndoRedoEnabled(false);  // showing text needs no undo history
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(edit);
    window.resize(width, height);
    window.show();
    Bench::Wait(50);
    const qint64 baseRss = Bench::RssKiB();

    qsizetype next = 0;
    QTimer feed;
    // Each pass appends the blocks the window received in one pass of its loop.
    QObject::connect(&feed, &QTimer::timeout, edit, [&] {
        if (next >= texts.size())
            return;
        const qint64 pass = passOf[next];
        while (next < texts.size() && passOf[next] == pass) {
            edit->moveCursor(QTextCursor::End);
            edit->insertPlainText(texts[next]);
            texts[next] = QString();
            ++next;
        }
    });
    Bench::StallMeter stall(5);
    QElapsedTimer clock;
    stall.Start();
    clock.start();
    feed.start(0);
    Bench::WaitFor([&] { return next >= texts.size(); }, 600000);
    feed.stop();
    edit->viewport()->repaint();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    stall.Stop();
    const qint64 peak = Bench::PeakRssKiB();
    Bench::Note(
        QStringLiteral("plain QPlainTextEdit %1: %2 blocks in %3 s, %4 characters, RSS before %5 MiB, peak %6 MiB")
            .arg(mode)
            .arg(texts.size())
            .arg(seconds, 0, 'f', 2)
            .arg(edit->document()->characterCount())
            .arg(baseRss / 1024.0, 0, 'f', 1)
            .arg(peak / 1024.0, 0, 'f', 1));
    Bench::Result("seconds", seconds);
    Bench::Result("max_gap_ms", stall.MaxGapMs());
    Bench::Result("characters", double(edit->document()->characterCount()));
    Bench::Result("peak_rss_mib_per_mb", peak / 1024.0 / (double(bytesTotal) / 1e6));
    return 0;
}

int RunNcat(qint64 perClient)
{
    const quint16 port = FreePort();
    QProcess sink;
    qint64 received = 0;
    QObject::connect(&sink, &QProcess::readyReadStandardOutput, &sink,
                     [&] { received += sink.readAllStandardOutput().size(); });
    sink.start(QStringLiteral("ncat"),
               {QStringLiteral("-l"), QStringLiteral("-k"), QStringLiteral("127.0.0.1"), QString::number(port)});
    if (!sink.waitForStarted(5000))
        return 1;
    // Until ncat listens.
    const bool listening = Bench::WaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            const bool ok = probe.waitForConnected(100);
            probe.abort();
            return ok;
        },
        5000);
    if (!listening)
        return 1;
    Bench::Wait(100);
    const qint64 total = perClient * kClients;
    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    feeder.start(FeederPath(), {QString::number(port), QString::number(kClients), QString::number(perClient)});
    const bool done = Bench::WaitFor([&] { return received >= total; }, 600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    feeder.waitForFinished(10000);
    sink.terminate();
    sink.waitForFinished(3000);
    if (!done)
        return 1;
    Bench::Note(QStringLiteral("ncat -l -k: %1 bytes in %2 s").arg(total).arg(seconds, 0, 'f', 3));
    Bench::Result("seconds", seconds);
    return 0;
}

// One headed block of 1 KB received in text mode, as the window shows it.
QString TextBlock(qint64 offset, QStringDecoder& decoder)
{
    return Heading(QStringLiteral("127.0.0.1:50000")) + decoder.decode(StreamPattern::Slice(offset, 1024))
        + QStringLiteral("\r\n");
}

// One receive area of a real window, filled to a given amount of received text.
struct GrowthArea {
    CCenterServerDlg dlg;
    ReceiveTextEdit* receive = nullptr;
    QStringDecoder decoder{"GBK"};
    qint64 offset = 0;
    QList<double> each;
    QList<double> cpu;  // thread CPU time of each block
    double appendOnly = 0;
    double parts[3] = {0, 0, 0};  // append, repaint, rest of the pass

    GrowthArea()
    {
        dlg.show();
        receive = dlg.findChild<ReceiveTextEdit*>(QStringLiteral("receiveEdit"));
    }
    // Appends as the window does: at the end, a view at the end follows.
    void Append(const QString& text)
    {
        QScrollBar* bar = receive->verticalScrollBar();
        const bool following = bar->value() == bar->maximum();
        receive->Append(text);
        if (following)
            bar->setValue(bar->maximum());
    }
    void FillTo(qint64 bytes)
    {
        while (offset < bytes) {
            QString chunk;
            for (int i = 0; i < 64 && offset < bytes; ++i, offset += 1024)
                chunk += TextBlock(offset, decoder);
            Append(chunk);
        }
    }
    // One timed block: append, paint, and the rest of the event-loop pass.
    void TimedBlock()
    {
        const QString text = TextBlock(offset, decoder);
        offset += 1024;
        const qint64 cpu0 = Bench::ThreadCpuNs();
        QElapsedTimer clock;
        clock.start();
        {
            QScrollBar* bar = receive->verticalScrollBar();
            const bool following = bar->value() == bar->maximum();
            receive->Append(text);
            appendOnly += double(clock.nsecsElapsed()) / 1e3;
            if (following)
                bar->setValue(bar->maximum());
        }
        const qint64 t1 = clock.nsecsElapsed();
        receive->viewport()->repaint();
        const qint64 t2 = clock.nsecsElapsed();
        QCoreApplication::processEvents();
        const qint64 t3 = clock.nsecsElapsed();
        cpu << double(Bench::ThreadCpuNs() - cpu0) / 1e3;
        parts[0] += double(t1) / 1e3;
        parts[1] += double(t2 - t1) / 1e3;
        parts[2] += double(t3 - t2) / 1e3;
        each << double(t3) / 1e3;
    }
    static double MeanOf(const QList<double>& values)
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0 : sum / double(values.size());
    }
    double Mean() const { return MeanOf(each); }
    double CpuMean() const { return MeanOf(cpu); }
    void Report(const char* label) const
    {
        const double n = double(each.size());
        Bench::Note(QStringLiteral("growth %1: %2 characters shown; per 1 KB block mean %3 us (append %4, repaint %5, "
                                   "rest of the pass %6), median %7 us; thread CPU mean %8 us, median %9 us")
                        .arg(QLatin1String(label))
                        .arg(receive->document()->characterCount())
                        .arg(Mean(), 0, 'f', 1)
                        .arg(parts[0] / n, 0, 'f', 1)
                        .arg(parts[1] / n, 0, 'f', 1)
                        .arg(parts[2] / n, 0, 'f', 1)
                        .arg(Bench::Median(each), 0, 'f', 1)
                        .arg(CpuMean(), 0, 'f', 1)
                        .arg(Bench::Median(cpu), 0, 'f', 1));
        Bench::Note(QStringLiteral("   ReceiveTextEdit::Append alone %1 us").arg(appendOnly / n, 0, 'f', 1));
    }
};

// When BENCH_PERF_CTL names a perf control fifo (perf record --control=fifo:... --delay=-1),
// sampling is switched on only around the timed appends of the area BENCH_PERF_AREA names
// ("small" or "large"), so a profile shows the append cost alone.
struct PerfControl {
    QFile fifo;
    QByteArray area = qgetenv("BENCH_PERF_AREA");
    PerfControl()
    {
        const QByteArray path = qgetenv("BENCH_PERF_CTL");
        if (!path.isEmpty()) {
            fifo.setFileName(QString::fromLocal8Bit(path));
            fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        }
    }
    void Switch(const char* which, bool on)
    {
        if (fifo.isOpen() && area == which)
            fifo.write(on ? "enable\n" : "disable\n");
    }
};

int RunGrowth(int rounds)
{
    // Two windows, one holding 1 MB and one holding 50 MB; the timed blocks alternate between
    // them so that the load of a shared machine falls on both alike.
    GrowthArea small;
    GrowthArea large;
    small.FillTo(1000000);
    large.FillTo(50000000);
    Bench::Wait(100);
    PerfControl perf;
    for (int i = 0; i < rounds; ++i) {
        perf.Switch("small", true);
        small.TimedBlock();
        perf.Switch("small", false);
        perf.Switch("large", true);
        large.TimedBlock();
        perf.Switch("large", false);
    }
    small.Report("1 MB");
    large.Report("50 MB");
    Bench::Result("block_us_1mb", small.Mean());
    Bench::Result("block_us_50mb", large.Mean());
    Bench::Result("block_median_us_1mb", Bench::Median(small.each));
    Bench::Result("block_median_us_50mb", Bench::Median(large.each));
    Bench::Result("ratio", large.Mean() / small.Mean());
    Bench::Result("median_ratio", Bench::Median(large.each) / Bench::Median(small.each));
    Bench::Result("cpu_ratio", large.CpuMean() / small.CpuMean());
    Bench::Result("cpu_median_ratio", Bench::Median(large.cpu) / Bench::Median(small.cpu));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The window's settings go to a folder of this run, never the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    if (what == QLatin1String("hostbench") && args.size() >= 4)
        return RunHostbench(args[1] == QLatin1String("hex"), args[2].toLongLong(), args[3],
                            args.value(4) == QLatin1String("log"));
    if (what == QLatin1String("flood") && args.size() >= 4)
        return RunFlood(args[1], args[2].toLongLong(), args[3].toLongLong());
    if (what == QLatin1String("headless") && args.size() >= 2)
        return RunHeadless(args[1].toLongLong(), args.value(2, QStringLiteral("both")));
    if (what == QLatin1String("deafecho") && args.size() >= 2)
        return RunDeafEcho(args[1].toInt());
    if (what == QLatin1String("ncatfile") && args.size() >= 2)
        return RunNcatFile(args[1].toLongLong());
    if (what == QLatin1String("plain") && args.size() >= 2)
        return RunPlain(args[1]);
    if (what == QLatin1String("ncat") && args.size() >= 2)
        return RunNcat(args[1].toLongLong());
    if (what == QLatin1String("growth-one") && args.size() >= 3) {
        // One area only, for a profiler: fill to <bytes>, then <rounds> timed blocks.
        GrowthArea area;
        area.FillTo(args[1].toLongLong());
        Bench::Wait(100);
        for (int i = 0; i < args[2].toInt(); ++i)
            area.TimedBlock();
        area.Report("one");
        return 0;
    }
    if (what == QLatin1String("growth"))
        return RunGrowth(args.size() > 1 ? args[1].toInt() : 600);
    Bench::Note(QStringLiteral(
        "usage: bench_ingest hostbench <hex|text> <bytes per client> <record> [log] | "
        "plain <record> | ncat <bytes per client> | growth | "
        "flood <lines64|lf|binary|hex> <total bytes> <early bytes> | "
        "headless <bytes per client> [both|text|hex] | deafecho <seconds> | ncatfile <bytes per client>"));
    return 2;
}
