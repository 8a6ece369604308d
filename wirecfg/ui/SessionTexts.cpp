/*
 * Turns session events into what the window shows. SimText, TestStepText and StageText each map
 * one enumeration to a fixed status text. LookOf picks a handler by the event's alternative and
 * fills a Look with a status line, a notice, label texts or a label clear, using those helpers and
 * the named constants. An event kind without its own handler leaves the Look empty, so the window
 * changes nothing for it.
 */
#include "SessionTexts.h"

namespace SessionTexts {

QString SimText(SimProblem sim)
{
    switch (sim) {
    case SimProblem::NoSimCard: return QStringLiteral("错误：未插入SIM卡！！！");
    case SimProblem::InvalidSimCard: return QStringLiteral("错误：无效的SIM卡！！！");
    // No SIM problem has no text; the empty string returned below is also what any value outside
    // the listed ones gives.
    case SimProblem::None: break;
    }
    return QString();
}

QString TestStepText(TestStep step)
{
    using S = TestStep;
    switch (step) {
    case S::Preparing: return QStringLiteral("开始准备测试...");
    case S::Started: return QStringLiteral("网络连接测试开始...");
    case S::ClosingNetwork: return QStringLiteral("正在关闭当前网络连接...");
    case S::NetworkClosed: return QStringLiteral("关闭当前网络连接成功！");
    case S::Attaching: return QStringLiteral("正在进行GPRS业务附着...");
    case S::Attached: return QStringLiteral("GPRS业务附着成功!");
    case S::CheckingApn: return QStringLiteral("正在验证APN接入用户信息...");
    case S::ApnChecked: return QStringLiteral("APN接入点信息验证成功!");
    case S::Activating: return QStringLiteral("正在激活PDP移动场景...");
    case S::Activated: return QStringLiteral("激活PDP移动场景成功!");
    case S::GettingAddress: return QStringLiteral("正在获取本地IP地址...");
    case S::AddressGot: return QStringLiteral("获取本地IP地址成功！");
    case S::SettingDns: return QStringLiteral("正在配置DNS服务器IP地址...");
    case S::DnsSet: return QStringLiteral("配置DNS服务器IP地址成功!");
    case S::PlatformReady: return QStringLiteral("GPRS平台初始化成功!");
    case S::DnsFailed: return QStringLiteral("配置DNS服务器IP地址失败!");
    case S::PlatformFailed: return QStringLiteral("GPRS平台初始化失败!请稍候再试...");
    case S::Connecting: return QStringLiteral("正在进行网络连接，请稍候...");
    case S::Connected: return QStringLiteral("网络连接成功!");
    case S::SendingPacket: return QStringLiteral("正在发送上线测试包...");
    case S::ConnectFailed: return QStringLiteral("网络连接失败!");
    // Both failure steps, before and after the connection, read the same.
    case S::TestFailedAfterConnect:
    case S::TestFailed: return QStringLiteral("测试连接失败!");
    case S::PacketSent: return QStringLiteral("发送测试包成功，请检查服务器端数据!");
    case S::TestPassed: return QStringLiteral("测试连接成功!");
    case S::PacketFailed: return QStringLiteral("发送测试包失败!请稍候再试...");
    }
    // This is reached only for a value that no case names; the caller then gets an empty text.
    return QString();
}

QString StageText(SequenceStage stage)
{
    switch (stage) {
    case SequenceStage::SavingUser: return QStringLiteral("正在保存用户界面配置...");
    case SequenceStage::SavingCenter: return QStringLiteral("正在保存数据中心配置...");
    case SequenceStage::SavingWork: return QStringLiteral("正在保存工作参数配置...");
    case SequenceStage::SavingExtend: return QStringLiteral("正在保存扩展功能配置...");
    case SequenceStage::Restarting: return QStringLiteral("正在重启设备...");
    case SequenceStage::Testing: return QStringLiteral("正在进行网络连接测试...");
    }
    return QString();
}

Look LookOf(const SessionEvent& event)
{
    Look look;
    // EventVisitor combines the lambdas, and std::visit calls the one whose parameter matches the
    // alternative the event holds; the generic lambda at the end takes every other alternative and
    // leaves the Look untouched.
    std::visit(EventVisitor{
                   [&](const Ev::ConfigModeAnnounced&) { look.status = kConfigModeAnnounced; },
                   [&](const Ev::LeftConfigMode&) {
                       look.clearLabels = true;
                       look.status = kLeftConfigMode;
                   },
                   [&](const Ev::LoggedIn&) { look.status = kLoggedIn; },
                   [&](const Ev::LoginRefused&) { look.notice = kLoginRefused; },
                   [&](const Ev::VersionRead& e) {
                       // Assigning replaces the label list, so each event sets only its own
                       // labels; a version of "1.2" makes the version label read "VER:1.2".
                       look.labels = {{StatusLabel::Version, QStringLiteral("VER:") + e.version}};
                   },
                   [&](const Ev::StatusRead& e) {
                       // The four labels are set in this order; a temperature of "36" shows as
                       // "36℃" and a voltage of "12.1" as "12.1V".
                       look.labels = {{StatusLabel::Signal, e.status.SignalQuality()},
                                      {StatusLabel::Temperature, e.status.temperature + QStringLiteral("℃")},
                                      {StatusLabel::Voltage, e.status.voltage + QStringLiteral("V")},
                                      {StatusLabel::Imei, QStringLiteral("IMEI:") + e.status.imei}};
                   },
                   [&](const Ev::SaveFailed&) { look.status = kSaveFailed; },
                   [&](const Ev::IpRead& e) {
                       look.labels = {{StatusLabel::Ip, QStringLiteral("IP:") + e.address}};
                   },
                   [&](const Ev::TestProgress& e) { look.status = TestStepText(e.step); },
                   [&](const Ev::TestVerdict& e) { look.notice = e.passed ? kTestPassed : kTestFailed; },
                   [&](const Ev::ParamsRead&) { look.status = kReadDone; },
                   [&](const Ev::DeviceError& e) {
                       // A device error sets the status line only for a SIM problem and raises the
                       // notice only when firstOfRun is set, so a repeated error without a SIM
                       // problem shows nothing at all.
                       if (e.sim != SimProblem::None)
                           look.status = SimText(e.sim);
                       if (e.firstOfRun)
                           look.notice = kOperationError;
                   },
                   [&](const Ev::ReplyTimedOut&) { look.notice = kReplyTimedOut; },
                   [&](const Ev::NotSent&) { look.status = kNotSent; },
                   [&](const Ev::SequenceStageReached& e) { look.status = StageText(e.stage); },
                   [](const auto&) {},
               },
               event);
    return look;
}

}  // namespace SessionTexts
