#include "ReplyDispatcher.h"

#include "CommandSet.h"
#include "ConfigWindow.h"
#include "Gbk.h"
#include "ReadBackParser.h"

#include <QList>

namespace {

bool Has(const QByteArray& batch, const char* keyword) { return batch.contains(keyword); }

// Field cut with the clamping of a classic Mid(first, count): a negative start counts
// from 0, a negative count gives nothing, and nothing reaches past the end.
QString Mid(const QByteArray& batch, qsizetype first, qsizetype count)
{
    if (first < 0)
        first = 0;
    if (count <= 0 || first >= batch.size())
        return QString();
    return Gbk::Decode(batch.mid(first, count));
}

QString SignalWord(const QString& word)
{
    if (word == QLatin1String("HIG"))
        return QStringLiteral("好");
    if (word == QLatin1String("MED"))
        return QStringLiteral("中");
    if (word == QLatin1String("LOW"))
        return QStringLiteral("差");
    if (word == QLatin1String("ZER"))
        return QStringLiteral("无");
    return QString();
}

const QString kTestFailed = QStringLiteral("测试连接失败!");
const QString& kTestFailedNotice = ReplyTexts::kTestFailed;

enum class Extra { None, AskIpAddress, FailNotice, PassNotice };

struct ProgressRow {
    const char* keyword;  // nullptr: applies whenever its parent row applies
    QString status;  // empty: leaves the status line as it is
    Extra extra;
};

struct ProgressEntry {
    ProgressRow row;
    QList<ProgressRow> inside;  // tested only when row's keyword was found in the same batch
};

// Network-test progress, in the order the rows are tested.
const QList<ProgressEntry>& ProgressTable()
{
    static const QList<ProgressEntry> table{
        {{"+TEST:OK", QStringLiteral("开始准备测试..."), Extra::None}, {}},
        {{"+TEST:ON", QStringLiteral("网络连接测试开始..."), Extra::None}, {}},
        {{"+TEST:SHUT NET ON", QStringLiteral("正在关闭当前网络连接..."), Extra::None}, {}},
        {{"+TEST:SHUT NET OK", QStringLiteral("关闭当前网络连接成功！"), Extra::None}, {}},
        {{"+TEST:CGATT ON", QStringLiteral("正在进行GPRS业务附着..."), Extra::None}, {}},
        {{"+TEST:CGATT OK", QStringLiteral("GPRS业务附着成功!"), Extra::None}, {}},
        {{"+TEST:CSTT ON", QStringLiteral("正在验证APN接入用户信息..."), Extra::None}, {}},
        {{"+TEST:CSTT OK", QStringLiteral("APN接入点信息验证成功!"), Extra::None}, {}},
        {{"+TEST:CIICR ON", QStringLiteral("正在激活PDP移动场景..."), Extra::None}, {}},
        {{"+TEST:CIICR OK", QStringLiteral("激活PDP移动场景成功!"), Extra::None}, {}},
        {{"+TEST:CIFSR ON", QStringLiteral("正在获取本地IP地址..."), Extra::None}, {}},
        {{"+TEST:CIFSR OK", QStringLiteral("获取本地IP地址成功！"), Extra::None},
         {{"+TEST:SET DNS ON", QStringLiteral("正在配置DNS服务器IP地址..."), Extra::None},
          {nullptr, QString(), Extra::AskIpAddress}}},
        {{"+TEST:SET DNS OK", QStringLiteral("配置DNS服务器IP地址成功!"), Extra::None},
         {{"+TEST:GPRS PLAT OK", QStringLiteral("GPRS平台初始化成功!"), Extra::None}}},
        {{"+TEST:SET DNS NG", QStringLiteral("配置DNS服务器IP地址失败!"), Extra::None},
         {{"+TEST:GPRS PLAT NG", QStringLiteral("GPRS平台初始化失败!请稍候再试..."), Extra::None}}},
        {{"+TEST:GPRS CONNECT ON", QStringLiteral("正在进行网络连接，请稍候..."), Extra::None}, {}},
        {{"+TEST:GPRS CONNECT OK", QStringLiteral("网络连接成功!"), Extra::None},
         {{"+TEST:SENG REG ON", QStringLiteral("正在发送上线测试包..."), Extra::None}}},
        {{"+TEST:GPRS CONNECT NG", QStringLiteral("网络连接失败!"), Extra::None},
         {{"+TEST:FAIL", kTestFailed, Extra::FailNotice}}},
        {{"+TEST:SENG REG OK", QStringLiteral("发送测试包成功，请检查服务器端数据!"), Extra::None},
         {{"+TEST:PASS", QStringLiteral("测试连接成功!"), Extra::PassNotice}}},
        {{"+TEST:SENG REG NG", QStringLiteral("发送测试包失败!请稍候再试..."), Extra::None}, {}},
        {{"+TEST:FAIL", kTestFailed, Extra::FailNotice}, {}},
    };
    return table;
}

}  // namespace

void ReplyDispatcher::ProcessBatch(const QByteArray& batch)
{
    IConfigWindow& w = m_window;
    w.StopCommandTimer();

    if (Has(batch, "+LOGIN IN")) {
        w.SetLoginState(LoginState::AwaitingLogin);
        w.SetStatusText(QStringLiteral("设备进入配置模式，请登录！"));
    }

    if (Has(batch, "+LOGIN OUT")) {
        // The device left configuration mode: nothing else in this batch counts.
        w.EnterLoggedOut();
        for (auto l : {StatusLabel::Signal, StatusLabel::Temperature, StatusLabel::Voltage, StatusLabel::Imei,
                       StatusLabel::Ip, StatusLabel::Version})
            w.SetStatusLabel(l, QString());
        w.SetStatusText(QStringLiteral("设备退出配置模式，请确认！"));
        w.RefreshControls();
        return;
    }

    if (Has(batch, "+LOGIN:OK")) {
        w.SetStatusText(QStringLiteral("登录配置模式成功！读取数据，请稍候..."));
        w.EnterLoggedIn();
        w.SendCommand(CommandSet::BuildCommand("VER"));
        w.ClearRememberedUserTexts();
    }

    if (Has(batch, "+LOGIN:NG")) {
        w.SetLoginState(LoginState::AwaitingLogin);
        w.ShowNotice(ReplyTexts::kLoginRefused);
    }

    if (Has(batch, "+VER"))
        HandleVersion(batch);

    if (Has(batch, "+STATUS:NG"))
        return;  // status not available: the rest of this batch is not looked at

    if (Has(batch, "+STATUS"))
        HandleStatus(batch);

    if (Has(batch, "+SAVE:NG"))
        w.SetStatusText(ReplyTexts::kSaveFailed);

    if (Has(batch, "+IPADD"))
        HandleIpAddress(batch);

    HandleTestProgress(batch);

    if (Has(batch, "+READ:OK")) {
        w.ParamsRead(ReadBackParser::Parse(batch));
        w.SetStatusText(ReplyTexts::kReadDone);
        w.RefreshControls();
        return;
    }

    if (Has(batch, "+RESET:OK"))
        w.SendCommand(CommandSet::BuildCommand("READ"));

    if (Has(batch, "+ERROR:NO SIMCARD"))
        w.SetStatusText(QStringLiteral("错误：未插入SIM卡！！！"));
    else if (Has(batch, "+ERROR:INVALID SIMCARD"))
        w.SetStatusText(QStringLiteral("错误：无效的SIM卡！！！"));

    if (Has(batch, "ERROR")) {
        if (!m_errorShown) {
            // Set before the notice opens: a pass nested in the notice's loop shows no second one.
            m_errorShown = true;
            w.ShowNotice(ReplyTexts::kOperationError);
        }
    } else {
        m_errorShown = false;
    }

    w.RefreshControls();
}

void ReplyDispatcher::HandleVersion(const QByteArray& batch)
{
    // The version follows the first "SV" and ends before the next ",".
    const qsizetype start = batch.indexOf("SV") + 2;
    const qsizetype end = batch.indexOf(',', start);
    const QString version = end < 0 ? QString() : Mid(batch, start, end - start);
    m_window.SetStatusLabel(StatusLabel::Version, QStringLiteral("VER:") + version);
    m_window.RefreshControls();
    m_window.SendCommand(CommandSet::BuildCommand("READ"));
}

void ReplyDispatcher::HandleStatus(const QByteArray& batch)
{
    // "+STATUS:" signal "," temperature "," voltage "," IMEI "\r\n"; the cut uses the first
    // ":" and the first "," of the whole batch. Further commas stay part of the IMEI text.
    const qsizetype colon = batch.indexOf(':');
    const qsizetype c1 = batch.indexOf(',');
    const qsizetype c2 = batch.indexOf(',', c1 + 1);
    const qsizetype c3 = batch.indexOf(',', c2 + 1);
    const qsizetype lineEnd = batch.indexOf("\r\n", c3 + 1);
    const QString signal = Mid(batch, colon + 1, c1 - colon - 1);
    const QString temperature = Mid(batch, c1 + 1, c2 - c1 - 1);
    const QString voltage = Mid(batch, c2 + 1, c3 - c2 - 1);
    const QString imei = Mid(batch, c3 + 1, lineEnd - c3 - 1);
    m_window.SetStatusLabel(StatusLabel::Signal, SignalWord(signal));
    m_window.SetStatusLabel(StatusLabel::Temperature, temperature + QStringLiteral("℃"));
    m_window.SetStatusLabel(StatusLabel::Voltage, voltage + QStringLiteral("V"));
    m_window.SetImei(imei);
    m_window.SetStatusLabel(StatusLabel::Imei, QStringLiteral("IMEI:") + imei);
    m_window.RefreshControls();
}

void ReplyDispatcher::HandleIpAddress(const QByteArray& batch)
{
    // Between the first ":" and the first CR LF of the batch.
    const qsizetype colon = batch.indexOf(':');
    const qsizetype lineEnd = batch.indexOf("\r\n");
    m_window.SetStatusLabel(StatusLabel::Ip, QStringLiteral("IP:") + Mid(batch, colon + 1, lineEnd - colon - 1));
    m_window.RefreshControls();
}

void ReplyDispatcher::HandleTestProgress(const QByteArray& batch)
{
    auto apply = [this](const ProgressRow& row) {
        if (!row.status.isEmpty())
            m_window.SetStatusText(row.status);
        switch (row.extra) {
        case Extra::None: break;
        case Extra::AskIpAddress: m_window.SendCommand(CommandSet::BuildCommand("IPADD")); break;
        case Extra::FailNotice: m_window.ShowNotice(kTestFailedNotice); break;
        case Extra::PassNotice: m_window.ShowNotice(ReplyTexts::kTestPassed); break;
        }
    };
    for (const ProgressEntry& entry : ProgressTable()) {
        if (!Has(batch, entry.row.keyword))
            continue;
        apply(entry.row);
        for (const ProgressRow& inner : entry.inside)
            if (!inner.keyword || Has(batch, inner.keyword))
                apply(inner);
    }
}
