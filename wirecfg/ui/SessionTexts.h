#pragma once
// The window's texts for what the session reports: status lines, notices and the device
// status labels, as one mapping from each event (LookOf); the window applies it with the
// states it changes (CConfigMainDlg::OnSessionEvent). Nothing outside wirecfg/ui holds or
// compares these texts. Qt Core only, so the mapping can be tested without widgets.
#include "SessionEvent.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The six value labels of the device status area, by control id.
enum class StatusLabel { Signal = 1081, Temperature = 1082, Voltage = 1083, Imei = 1085, Ip = 1086, Version = 1099 };

namespace SessionTexts {

// What the window shows for an event.
struct Look {
    std::optional<QString> status;  // the status line
    std::optional<QString> notice;  // a notice box: caption "提示信息", exclamation icon
    bool clearLabels = false;  // the six status labels are emptied (before the status line)
    QList<QPair<StatusLabel, QString>> labels;  // status labels set, in this order
};
Look LookOf(const SessionEvent& event);

inline const QString kConfigModeAnnounced = QStringLiteral("设备进入配置模式，请登录！");
inline const QString kLeftConfigMode = QStringLiteral("设备退出配置模式，请确认！");
inline const QString kLoggedIn = QStringLiteral("登录配置模式成功！读取数据，请稍候...");
inline const QString kLoginRefused = QStringLiteral("设备安全码错误，请重新输入！");  // notice
inline const QString kReadDone = QStringLiteral("读取设备配置参数成功！");
inline const QString kSaveFailed = QStringLiteral("设备保存参数失败，请检查重新操作！");
inline const QString kOperationError = QStringLiteral("操作错误，请检查输入！");  // notice
inline const QString kTestPassed
    = QStringLiteral("网络连接测试成功，请检查服务器端数据，使用当前参数请保存重启！");  // notice
inline const QString kTestFailed = QStringLiteral("网络连接测试失败，请检查配置参数或网络情况稍候再试！");  // notice
inline const QString kReplyTimedOut = QStringLiteral("操作指令超时或设备无响应，请检查连接重试！");  // notice
// A confirmed action or a sequence found the device could no longer be written to.
inline const QString kNotSent = QStringLiteral("设备已退出配置模式，未发送。");

// The status line of a SIM problem; empty for none.
QString SimText(SimProblem sim);
// The status line of a network test step.
QString TestStepText(TestStep step);
// The status line set before a paced sequence's stage.
QString StageText(SequenceStage stage);

}  // namespace SessionTexts
