// wirecfg against dtusim on a pseudo-terminal paced like a 38400-baud line.
//
// Row "login": from the login click to "读取设备配置参数成功！", divided by the least time the
// same exchange can take: the reply bytes at 3840 B/s, the three 100 ms quiet periods that
// close the LOGIN, VER and READ batches, and dtusim's own turnaround for those requests.
//
// Row "save": after an import, from the click on 保存重启 to the last line of the paced
// sequence written, divided by the sum of the sequence's pauses plus the request bytes at
// 3840 B/s. A timer on the window's thread records the longest gap of the event loop.
#include "BenchCommon.h"
#include "CConfigMainDlg.h"
#include "CommandSet.h"
#include "MsgBox.h"
#include "SaveSequence.h"
#include "SerialLink.h"
#include "SettingsActions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Turns byte counts into line time: 384 bytes at 3840 B/s take 100 ms. Both the login limit and
// the save limit use it.
constexpr double kBytesPerSecond = 3840.0;  // 38400 baud, 10 bits a byte
// The login limit adds this three times, once for each batch, so the quiet part of every limit is
// 300 ms.
constexpr double kQuietMs = 100.0;
// These are the status texts the runs wait for. The first comes after the key press, the second
// ends a login run and the third ends a save.
const QString kEnteredConfig = QStringLiteral("设备进入配置模式，请登录！");
const QString kReadDone = QStringLiteral("读取设备配置参数成功！");
const QString kLoggedOut = QStringLiteral("设备退出配置模式，请确认！");

// Owns one dtusim process and the temporary folder that holds its state file, link and logs.
// ~Device stops the process before the members are destroyed, so the folder is only removed after
// dtusim has exited.
struct Device {
    QTemporaryDir dir;
    QProcess process;
    QString link;
    // Byte position in stderr.log up to which complete lines have already been returned.
    qint64 logOffset = 0;

    bool Start()
    {
        // The link lives inside the temporary folder. dtusim is told its path with --link, and
        // main later hands the same path to the window through WIRECFG_COM1.
        link = dir.filePath(QStringLiteral("ttyDTU"));
        process.setProgram(QStringLiteral(DTUSIM_PATH));
        process.setArguments({QStringLiteral("--state"), dir.filePath(QStringLiteral("device.state")),
                              QStringLiteral("--link"), link, QStringLiteral("--verbose")});
        process.setStandardOutputFile(dir.filePath(QStringLiteral("stdout.log")));
        process.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        // The link path only appears once dtusim has created it, so Start waits up to 5 s for it
        // after the process itself is up.
        return Bench::WaitFor([&] { return QFileInfo(link).exists(); }, 5000);
    }
    // Sends SIGUSR1 to dtusim. logIn treats the status line changing to kEnteredConfig as the sign
    // that it took effect.
    void PressKey() { ::kill(pid_t(process.processId()), SIGUSR1); }
    // Log lines written since the last call.
    QStringList NewLogLines()
    {
        QFile f(dir.filePath(QStringLiteral("stderr.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Starting at logOffset skips every byte already returned by an earlier call.
        f.seek(logOffset);
        const QByteArray bytes = f.readAll();
        // The cut falls one past the last newline, so a half-written trailing line stays for the
        // next call. For "a\nb" end is 2, only "a" is returned and logOffset grows by 2. With no
        // newline at all end is 0, and nothing is returned or consumed.
        const qsizetype end = bytes.lastIndexOf('\n') + 1;
        logOffset += end;
        return QString::fromLocal8Bit(bytes.left(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    ~Device()
    {
        // dtusim gets 3 s to exit after terminate() and is killed only if it is still running.
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

// Sum of "turnaround <CMD> <us> us" lines for the named commands, in milliseconds.
double TurnaroundMs(const QStringList& lines, const QStringList& commands, int* count)
{
    // The pattern is anchored at both ends, so only whole lines like "turnaround VER 850 us"
    // match, capturing the command and the microseconds.
    static const QRegularExpression re(QStringLiteral("^turnaround (\\S+) (\\d+) us$"));
    double us = 0;
    *count = 0;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch() && commands.contains(m.captured(1))) {
            us += m.captured(2).toDouble();
            // The count lets the caller check that each expected reply was logged exactly once.
            ++*count;
        }
    }
    // Converts to milliseconds. LOGIN 1500, VER 800 and READ 2200 us give 4.5 ms.
    return us / 1000.0;
}

// Bytes the window took from the line, counted from its reply buffer after each receive notice.
struct ReplyCounter {
    // bytes is the total since Reset. seen is the buffer size at the last notice.
    qint64 bytes = 0;
    qsizetype seen = 0;
    void Attach(CConfigMainDlg& dlg)
    {
        // The lambda uses the window as its context, so it is disconnected when the window is
        // destroyed. Each notice adds only the growth since the previous one.
        QObject::connect(&dlg.Link(), &SerialLink::DataReceived, &dlg, [this, &dlg] {
            const qsizetype now = dlg.ReplyBuffer().size();
            // A shrunken buffer means a batch was removed. The whole current size then counts as
            // new: seen 40 and now 12 adds 12.
            if (now < seen)
                seen = 0;  // a batch was taken out since the last notice
            bytes += now - seen;
            seen = now;
        });
    }
    void Reset(const CConfigMainDlg& dlg)
    {
        bytes = 0;
        // Starting from the current size keeps bytes already buffered before the click out of the
        // count.
        seen = dlg.ReplyBuffer().size();
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Run counts come from the arguments, with 5 login and 3 save runs by default.
    const int loginRuns = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int saveRuns = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;

    Device device;
    if (!device.Start()) {
        Bench::Note(QStringLiteral("dtusim did not start"));
        return 1;
    }
    // Set before the window is built and before the open click.
    qputenv("WIRECFG_COM1", device.link.toLocal8Bit());
    QStringList boxes;
    // Records the text of every message box request and returns true for each. The collected texts
    // are joined into the note if the import fails.
    MsgBox::SetHandler([&](const MsgBox::Request& r) {
        boxes << r.text;
        return true;
    });

    CConfigMainDlg dlg;
    dlg.show();
    auto* status = dlg.findChild<QLineEdit*>(QStringLiteral("statusLine"));
    auto* loginButton = dlg.findChild<QPushButton*>(QStringLiteral("loginButton"));
    auto* saveButton = dlg.findChild<QPushButton*>(QStringLiteral("saveButton"));
    auto* progress = dlg.findChild<QProgressBar*>(QStringLiteral("sequenceProgress"));
    // Opens the port through the window's own button, then checks the link really opened.
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("openButton")), Qt::LeftButton);
    if (!dlg.Link().IsOpen()) {
        Bench::Note(QStringLiteral("port did not open"));
        return 1;
    }
    // Attached once, after the port is open. logIn resets it before each click.
    ReplyCounter replies;
    replies.Attach(dlg);

    // Times when the status line takes a text, taken the moment it changes.
    QElapsedTimer clock;
    clock.start();
    QString watchedText;
    // -1 means the watched text has not appeared yet. Each run sets watchedText and resets this
    // before its click.
    qint64 watchedAtNs = -1;
    // The time is taken inside textChanged, at the moment of the change, rather than whenever a
    // later WaitFor check happens to see the text.
    QObject::connect(status, &QLineEdit::textChanged, &dlg, [&](const QString& text) {
        if (watchedAtNs < 0 && text == watchedText)
            watchedAtNs = clock.nsecsElapsed();
    });

    // Performs one login run. It returns false on a timeout, and otherwise reports whether exactly
    // three turnaround lines were found.
    auto logIn = [&](double* measuredMs, double* limitMs, QString* detail) -> bool {
        device.PressKey();
        if (!Bench::WaitFor([&] { return status->text() == kEnteredConfig; }, 5000))
            return false;
        // Waits until the key press's own batch is over, so its bytes and quiet period do not fall
        // into the timed window.
        Bench::Wait(300);  // the key's batch is over and the line is quiet
        // Discards earlier log lines, so the turnaround sum covers only this login.
        device.NewLogLines();
        replies.Reset(dlg);
        watchedText = kReadDone;
        watchedAtNs = -1;
        const qint64 t0 = clock.nsecsElapsed();
        QTest::mouseClick(loginButton, Qt::LeftButton);
        if (!Bench::WaitFor([&] { return watchedAtNs >= 0; }, 10000))
            return false;
        *measuredMs = double(watchedAtNs - t0) / 1e6;
        // Gives dtusim time to write its turnaround lines before they are read.
        Bench::Wait(200);  // dtusim's log lines are written
        int count = 0;
        const double turnaround = TurnaroundMs(
            device.NewLogLines(), {QStringLiteral("LOGIN"), QStringLiteral("VER"), QStringLiteral("READ")}, &count);
        // Request bytes are only reported in the detail. They stay out of the limit because the
        // pty does not pace them.
        const qint64 requestBytes
            = CommandSet::BuildSetCommand("LOGIN", dlg.findChild<QLineEdit*>(QStringLiteral("securityCode"))->text())
                  ->size()
            + CommandSet::BuildCommand("VER").size() + CommandSet::BuildCommand("READ").size();
        const double wireMs = double(replies.bytes) / kBytesPerSecond * 1000.0;
        *limitMs = wireMs + 3 * kQuietMs + turnaround;
        *detail = QStringLiteral("reply bytes %1 (%2 ms), request bytes %3 (%4 ms, not paced on the pty), "
                                 "quiet 300 ms, turnaround %5 ms over %6 replies")
                      .arg(replies.bytes)
                      .arg(wireMs, 0, 'f', 1)
                      .arg(requestBytes)
                      .arg(double(requestBytes) / kBytesPerSecond * 1000.0, 0, 'f', 1)
                      .arg(turnaround, 0, 'f', 2)
                      .arg(count);
        return count == 3;
    };

    QList<double> loginMeasured, loginLimit, loginRatio;
    for (int i = 0; i < loginRuns; ++i) {
        double measured = 0, limit = 0;
        QString detail;
        if (!logIn(&measured, &limit, &detail)) {
            Bench::Note(QStringLiteral("login run %1 failed; status \"%2\"").arg(i).arg(status->text()));
            return 1;
        }
        Bench::Note(QStringLiteral("login %1: %2 ms, limit %3 ms (%4)")
                        .arg(i)
                        .arg(measured, 0, 'f', 1)
                        .arg(limit, 0, 'f', 1)
                        .arg(detail));
        loginMeasured << measured;
        loginLimit << limit;
        // A ratio of 1.0 would mean the run took exactly the least possible time.
        loginRatio << measured / limit;
    }
    // Each list gets its own median, so the median ratio need not equal the median measured time
    // divided by the median limit.
    Bench::Result("login_ms", Bench::Median(loginMeasured));
    Bench::Result("login_limit_ms", Bench::Median(loginLimit));
    Bench::Result("login_ratio", Bench::Median(loginRatio));

    // Save after an import: the settings file is a backup of what the device reported.
    QTemporaryDir files;
    const QString iniPath = files.filePath(QStringLiteral("gprs.ini"));
    // Every dialog kind gets the same path, so the backup writes the file that the import then
    // reads, and no file dialog opens.
    SettingsActions::SetPathProvider([&](QWidget*, SettingsActions::DialogKind) { return iniPath; });

    // Paints of the window during the sequence.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } paintCounter;
    status->installEventFilter(&paintCounter);
    progress->installEventFilter(&paintCounter);

    Bench::StallMeter stall(5);
    QList<double> saveMeasured, saveLimit, saveRatio, saveStall, saveConfirm;
    for (int i = 0; i < saveRuns; ++i) {
        // Each earlier save ends with the device logging out, so every run after the first logs in
        // again. The first run uses the session left by the last login run.
        if (i > 0) {
            double m = 0, l = 0;
            QString d;
            if (!logIn(&m, &l, &d)) {
                Bench::Note(QStringLiteral("login before save %1 failed").arg(i));
                return 1;
            }
        }
        // The backup writes the device's current values to iniPath, and the import loads them
        // back, leaving an import pending for the save.
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("backupButton")), Qt::LeftButton);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("importButton")), Qt::LeftButton);
        if (!dlg.ImportPending()) {
            Bench::Note(QStringLiteral("import failed: %1").arg(boxes.join(QLatin1String(" | "))));
            return 1;
        }
        Bench::Wait(300);
        // The lines the window is about to write, built from the same pages.
        dlg.CollectPages();
        // Builds the same sequence the window will write, from the same pages. Pauses of 2000 ms
        // plus 768 bytes give a limit of 2000 + 200 = 2200 ms.
        const QList<PacedLine> lines = BuildSaveSequence(dlg.Values());
        int pauses = 0;
        qint64 lineBytes = 0;
        for (const PacedLine& l : lines) {
            pauses += l.pauseMs;
            lineBytes += l.line.size();
        }
        const double limit = pauses + double(lineBytes) / kBytesPerSecond * 1000.0;

        // Time of the progress bar's first Hide event, which marks the end of the sequence. -1
        // means not yet.
        qint64 hiddenAtNs = -1;
        struct HideWatch : QObject {
            qint64* at;
            QElapsedTimer* clock;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Hide && *at < 0)
                    *at = clock->nsecsElapsed();
                return false;
            }
        } hideWatch;
        hideWatch.at = &hiddenAtNs;
        hideWatch.clock = &clock;
        // Installed for each run and removed again once the run completes.
        progress->installEventFilter(&hideWatch);
        watchedText = kLoggedOut;
        watchedAtNs = -1;
        paintCounter.paints = 0;
        stall.Start();
        const qint64 t0 = clock.nsecsElapsed();
        QTest::mouseClick(saveButton, Qt::LeftButton);  // returns once the last line is written
        stall.Stop();
        // The run fails if the logout text does not appear within 5 s, or if the progress bar
        // never hid.
        if (!Bench::WaitFor([&] { return watchedAtNs >= 0; }, 5000) || hiddenAtNs < 0) {
            Bench::Note(QStringLiteral("save %1 did not finish; status \"%2\"").arg(i).arg(status->text()));
            return 1;
        }
        progress->removeEventFilter(&hideWatch);
        // measured runs from the click to the hide, and confirmed runs from the click to the
        // device's logout text.
        const double measured = double(hiddenAtNs - t0) / 1e6;
        const double confirmed = double(watchedAtNs - t0) / 1e6;
        Bench::Note(QStringLiteral("save %1: %2 lines, %3 bytes, pauses %4 ms; sequence %5 ms, limit %6 ms; "
                                   "device confirmed after %7 ms; longest event-loop gap %8 ms; %9 paints")
                        .arg(i)
                        .arg(lines.size())
                        .arg(lineBytes)
                        .arg(pauses)
                        .arg(measured, 0, 'f', 1)
                        .arg(limit, 0, 'f', 1)
                        .arg(confirmed, 0, 'f', 1)
                        .arg(stall.MaxGapMs(), 0, 'f', 1)
                        .arg(paintCounter.paints));
        saveMeasured << measured;
        saveLimit << limit;
        saveRatio << measured / limit;
        saveStall << stall.MaxGapMs();
        if (!stall.LongGaps().isEmpty())
            Bench::Note(QStringLiteral("gaps over 50 ms: ") + stall.LongGaps().join(QLatin1String(", ")));
        saveConfirm << confirmed;
        // These two are written once per run with that run's values, not as medians.
        Bench::Result("save_pauses_ms", pauses);
        Bench::Result("save_paints", paintCounter.paints);
    }
    Bench::Result("save_ms", Bench::Median(saveMeasured));
    Bench::Result("save_limit_ms", Bench::Median(saveLimit));
    Bench::Result("save_ratio", Bench::Median(saveRatio));
    Bench::Result("save_confirmed_ms", Bench::Median(saveConfirm));
    // The worst gap over all runs is reported, not the median.
    Bench::Result("save_max_gap_ms", *std::max_element(saveStall.begin(), saveStall.end()));
    // Clears both handlers before iniPath and boxes, which they capture by reference, go out of
    // scope.
    SettingsActions::SetPathProvider(nullptr);
    MsgBox::SetHandler(nullptr);
    return 0;
}
