#pragma once
// The least time an exchange with dtusim can take, as the wirecfg-cli rows measure against
// it: every reply byte on the critical path at 3840 B/s, the 100 ms quiet period that closes
// each batch waited for, the pauses of the lines written (100 ms, 150 ms after PCENTERPORT),
// and dtusim's own turnaround for the requests waited for (from its --verbose log). The reply
// sizes are exact: dtusim's own parameter model gives the read-backs. The including bench
// defines DTUSIM_PATH.
#include "BenchCommon.h"
#include "DeviceModel.h"
#include "ImportSettings.h"
#include "ParamFill.h"
#include "ReadBackParser.h"
#include "SaveSequence.h"
#include "SettingsText.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

namespace ApplyLimit {

inline constexpr double kBytesPerSecond = 3840.0;
inline constexpr double kQuietMs = 100.0;

// One value per parameter, in table order, each different from dtusim's factory value.
inline const char* const kChanges[][3] = {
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

inline QByteArray SettingsFile(int k)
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

// Nothing when the file does not import. own: values in the settings file's text form that go
// over the file's (a station unit's own values).
inline std::optional<Plan> MakePlan(const QString& path, const QMap<ParamKey, QString>& own = {})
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
    for (auto it = own.constBegin(); it != own.constEnd(); ++it)
        SettingsText::Fill(wantedFill, DeviceParams::Info(it.key()), it.value());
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

    // extra: more options (a jig's --imei); state: keep the parameters in a state file.
    bool Start(const QStringList& extra = {}, bool state = true)
    {
        link = dir.filePath(QStringLiteral("ttyDTU"));
        process.setProgram(QStringLiteral(DTUSIM_PATH));
        QStringList args{QStringLiteral("--run"), QStringLiteral("--link"), link, QStringLiteral("--verbose")};
        if (state)
            args << QStringLiteral("--state") << dir.filePath(QStringLiteral("device.state"));
        process.setArguments(args + extra);
        process.setStandardOutputFile(dir.filePath(QStringLiteral("stdout.log")));
        process.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
        process.start();
        return process.waitForStarted(5000) && Bench::WaitFor([&] { return QFileInfo(link).exists(); }, 5000);
    }
    void PressKey() { ::kill(pid_t(process.processId()), SIGUSR1); }
    // The next unit on the jig: IMEI + 1, factory values, configuration mode.
    void Next() { ::kill(pid_t(process.processId()), SIGUSR2); }
    // dtusim's turnaround for the requests that are waited for, in milliseconds.
    double TurnaroundMs() const
    {
        static const QRegularExpression re(QStringLiteral("^turnaround (LOGIN|VER|READ|STATUS|SAVE) (\\d+) us$"));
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

}  // namespace ApplyLimit
