// wirecfg-cli apply against dtusim paced like a 38400-baud line.
//
// Row "apply k": a settings file in which k of the 33 parameters differ from the device. The
// clock runs from the configuration key press (dtusim's "+LOGIN IN") to the exit of
//   wirecfg-cli -p PORT --wait 60 apply FILE
// and is divided by the least time the exchange can take: every reply byte on the critical
// path at 3840 B/s ("+LOGIN IN", the login answer, the version, the read-back, the verify
// read-back, the save's answer), the 100 ms quiet periods that close the login, version,
// read-back, verify and save batches, the pauses of the lines written (100 ms, 150 ms after
// PCENTERPORT), and dtusim's own turnaround for the requests that are waited for. The replies
// to the written lines arrive during the pauses and are not counted. The reply sizes are
// exact: dtusim's parameter model gives both read-backs.
//
// Row "parallel": eight dtusim devices and eight apply processes (all 33 parameters) started
// together; the wall time from the eight key presses to the last exit, divided by the time of
// one such apply alone.
#include "BenchCommon.h"
#include "DeviceModel.h"
#include "DeviceOptions.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "ParamFill.h"
#include "ReadBackParser.h"
#include "SaveSequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr double kBytesPerSecond = 3840.0;
constexpr double kQuietMs = 100.0;

// One value per parameter, in table order, each different from dtusim's factory value.
const char* const kChanges[][3] = {
    {"用户界面配置", "用户电话", "13911112222"},
    {"用户界面配置", "用户密码", "654321"},
    {"用户界面配置", "工作串口波特率", "115200"},
    {"用户界面配置", "工作串口校验位", "偶"},
    {"用户界面配置", "工作串口数据位", "9bit"},
    {"用户界面配置", "工作串口停止位", "2bit"},
    {"用户界面配置", "调试信息输出", "开"},
    {"用户界面配置", "数据包间隔时间", "20"},
    {"用户界面配置", "数据包最大包长", "128"},
    {"数据中心配置", "GPRS接入点名称", "UNINET"},
    {"数据中心配置", "GPRS接入用户名", "user"},
    {"数据中心配置", "GPRS接入密码", "pass"},
    {"数据中心配置", "主DNS服务器IP地址", "8.8.4.4"},
    {"数据中心配置", "副DNS服务器IP地址", "1.1.1.1"},
    {"数据中心配置", "主数据中心地址", "127.0.0.2"},
    {"数据中心配置", "主数据中心端口号码", "9100"},
    {"数据中心配置", "主数据中心传输协议", "UDP"},
    {"数据中心配置", "副数据中心地址", "up.example"},
    {"数据中心配置", "副数据中心端口号码", "9000"},
    {"数据中心配置", "副数据中心传输协议", "UDP"},
    {"工作参数配置", "工作方式", "触发上线-数据触发"},
    {"工作参数配置", "上线发送注册包功能", "关"},
    {"工作参数配置", "自定义注册包内容", "A,hello"},
    {"工作参数配置", "心跳包发送间隔时间", "90"},
    {"工作参数配置", "自定义心跳包内容", "H,AA"},
    {"工作参数配置", "掉线重连间隔时间", "15"},
    {"工作参数配置", "掉线重连最大次数", "3"},
    {"工作参数配置", "空闲下线时间", "120"},
    {"工作参数配置", "下线发送注销包功能", "开"},
    {"工作参数配置", "自定义注销包内容", "bye"},
    {"扩展功能配置", "数据包设备标识显示", "开"},
    {"扩展功能配置", "自定义本机设备标识", "SITE1"},
    {"扩展功能配置", "短信数据收发模式", "开"},
};

QByteArray SettingsFile(int k)
{
    QString text = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");
    QString section;
    for (int i = 0; i < k; ++i) {
        const QString s = QString::fromUtf8(kChanges[i][0]);
        if (s != section) {
            section = s;
            text += QLatin1Char('[') + s + QStringLiteral("]\r\n");
        }
        text += QString::fromUtf8(kChanges[i][1]) + QLatin1Char('=') + QString::fromUtf8(kChanges[i][2])
            + QStringLiteral("\r\n");
    }
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// What the apply of a file does to a factory device: the lines it writes (in save-sequence
// order, with their pauses) and the reply bytes of both read-backs.
struct Plan {
    QList<PacedLine> lines;
    qint64 readBackBytes = 0;
    qint64 verifyBytes = 0;
    double pausesMs = 0;
};

// Nothing when the file does not import.
std::optional<Plan> MakePlan(const QString& path)
{
    Plan plan;
    DeviceModel model;
    const QByteArray readBack = model.ReadBackLines() + "+READ:OK\r\n";
    plan.readBackBytes = readBack.size();
    ParamValues device;
    ParamFill deviceFill(device);
    ReadBackParser::Run(readBack, deviceFill);
    ParamValues wanted = device;
    ParamFill wantedFill(wanted);
    if (!ImportSettings(path, wantedFill))
        return std::nullopt;
    // As the program chooses them: every line of a parameter whose lines differ.
    for (const PacedLine& line : BuildWriteLines(wanted, ParamValues::Differences(device, wanted))) {
        plan.lines << line;
        plan.pausesMs += line.pauseMs;
        QByteArray body = line.line.mid(3);
        body.chop(2);
        const qsizetype eq = body.indexOf('=');
        model.Set(body.left(eq), body.mid(eq + 1));
    }
    plan.verifyBytes = model.ReadBackLines().size() + qsizetype(sizeof "+READ:OK\r\n") - 1;
    return plan;
}

struct Device {
    QTemporaryDir dir;
    QProcess process;
    QString link;

    bool Start()
    {
        link = dir.filePath(QStringLiteral("ttyDTU"));
        process.setProgram(QStringLiteral(DTUSIM_PATH));
        process.setArguments({QStringLiteral("--run"), QStringLiteral("--state"),
                              dir.filePath(QStringLiteral("device.state")), QStringLiteral("--link"), link,
                              QStringLiteral("--verbose")});
        process.setStandardOutputFile(dir.filePath(QStringLiteral("stdout.log")));
        process.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
        process.start();
        return process.waitForStarted(5000) && Bench::WaitFor([&] { return QFileInfo(link).exists(); }, 5000);
    }
    void PressKey() { ::kill(pid_t(process.processId()), SIGUSR1); }
    // dtusim's turnaround for the requests that are waited for, in milliseconds.
    double TurnaroundMs() const
    {
        static const QRegularExpression re(QStringLiteral("^turnaround (LOGIN|VER|READ|SAVE) (\\d+) us$"));
        QFile f(dir.filePath(QStringLiteral("stderr.log")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        double us = 0;
        for (const QString& line : QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'))) {
            const auto m = re.match(line);
            if (m.hasMatch())
                us += m.captured(2).toDouble();
        }
        return us / 1000.0;
    }
    ~Device()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

struct Apply {
    QProcess process;
    QByteArray err;

    bool StartAndWait(const QString& link, const QString& file)
    {
        process.setProgram(QStringLiteral(WIRECFG_CLI_PATH));
        process.setArguments({QStringLiteral("-p"), link, QStringLiteral("--wait"), QStringLiteral("60"),
                              QStringLiteral("apply"), file});
        process.start();
        return process.waitForStarted(5000)
            && Bench::WaitFor(
                   [&] {
                       err += process.readAllStandardError();
                       return err.contains("hold the device's configuration key");
                   },
                   10000);
    }
    bool Finished() const { return process.state() == QProcess::NotRunning; }
};

// One apply of the first k changes to a factory device: the time and its limit.
bool RunOne(int k, double* ms, double* limitMs)
{
    Device device;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(file);
    if (!device.Start() || !f.open(QIODevice::WriteOnly) || f.write(SettingsFile(k)) < 0)
        return false;
    f.close();
    const std::optional<Plan> plan = MakePlan(file);
    if (!plan)
        return false;
    Apply apply;
    if (!apply.StartAndWait(device.link, file))
        return false;
    QElapsedTimer clock;
    clock.start();
    device.PressKey();
    if (!Bench::WaitFor([&] { return apply.Finished(); }, 60000))
        return false;
    *ms = double(clock.nsecsElapsed()) / 1e6;
    apply.err += apply.process.readAllStandardError();
    if (apply.process.exitCode() != 0) {
        Bench::Note(
            QStringLiteral("apply exited %1: %2").arg(apply.process.exitCode()).arg(QString::fromUtf8(apply.err)));
        return false;
    }
    const qint64 wireBytes = 11 /* +LOGIN IN */ + 11 /* +LOGIN:OK */
        + qint64(QByteArray("+VER:").size() + DeviceOptions().versionText.size() + 2) + plan->readBackBytes
        + plan->verifyBytes + 16 /* OK, +LOGIN OUT */;
    const double wireMs = double(wireBytes) * 1000.0 / kBytesPerSecond;
    const double turnaround = device.TurnaroundMs();
    *limitMs = wireMs + 5 * kQuietMs + plan->pausesMs + turnaround;
    Bench::Note(
        QStringLiteral("apply k=%1: %2 ms; limit %3 ms = wire %4 bytes %5 ms + quiet 500 ms + pauses %6 ms (%7 lines) "
                       "+ turnaround %8 ms")
            .arg(k)
            .arg(*ms, 0, 'f', 1)
            .arg(*limitMs, 0, 'f', 1)
            .arg(wireBytes)
            .arg(wireMs, 0, 'f', 1)
            .arg(plan->pausesMs, 0, 'f', 0)
            .arg(plan->lines.size())
            .arg(turnaround, 0, 'f', 2));
    return true;
}

// Eight devices and eight applies of all 33 changes at once: wall time from the key presses.
bool RunParallel(int n, double* ms)
{
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Apply>> applies;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(SettingsFile(kParamCount)) < 0)
        return false;
    f.close();
    for (int i = 0; i < n; ++i) {
        devices.push_back(std::make_unique<Device>());
        if (!devices.back()->Start())
            return false;
    }
    for (int i = 0; i < n; ++i) {
        applies.push_back(std::make_unique<Apply>());
        if (!applies.back()->StartAndWait(devices[size_t(i)]->link, file))
            return false;
    }
    QElapsedTimer clock;
    clock.start();
    for (auto& d : devices)
        d->PressKey();
    const bool done = Bench::WaitFor(
        [&] {
            for (auto& a : applies)
                if (!a->Finished())
                    return false;
            return true;
        },
        120000);
    *ms = double(clock.nsecsElapsed()) / 1e6;
    for (auto& a : applies)
        if (!done || a->process.exitCode() != 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3;

    for (int k : {1, 3, 5, kParamCount}) {
        QList<double> ratios, times, limits;
        for (int i = 0; i < runs; ++i) {
            double ms = 0, limit = 0;
            if (!RunOne(k, &ms, &limit)) {
                Bench::Note(QStringLiteral("apply k=%1 failed").arg(k));
                return 1;
            }
            ratios << ms / limit;
            times << ms;
            limits << limit;
        }
        const QByteArray key = "apply_k" + QByteArray::number(k);
        Bench::Result((key + "_ms").constData(), Bench::Median(times));
        Bench::Result((key + "_limit_ms").constData(), Bench::Median(limits));
        Bench::Result((key + "_ratio").constData(), Bench::Median(ratios));
    }

    QList<double> parallel;
    for (int i = 0; i < runs; ++i) {
        double ms = 0;
        if (!RunParallel(8, &ms)) {
            Bench::Note(QStringLiteral("parallel apply failed"));
            return 1;
        }
        Bench::Note(QStringLiteral("8 parallel applies: %1 ms").arg(ms, 0, 'f', 1));
        parallel << ms;
    }
    Bench::Result("parallel8_ms", Bench::Median(parallel));
    return 0;
}
