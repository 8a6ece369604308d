#pragma once
// The one place where wirecfg reacts to what the device sends: one pass over each batch
// of replies (bytes that arrived with less than the quiet time between them).
#include <QByteArray>
#include <QString>

class IConfigWindow;

// Texts of the pass that tell an outcome; the command line turns them into exit codes.
namespace ReplyTexts {
inline const QString kReadDone = QStringLiteral("读取设备配置参数成功！");
inline const QString kSaveFailed = QStringLiteral("设备保存参数失败，请检查重新操作！");
inline const QString kLoginRefused = QStringLiteral("设备安全码错误，请重新输入！");
inline const QString kOperationError = QStringLiteral("操作错误，请检查输入！");
inline const QString kTestPassed = QStringLiteral("网络连接测试成功，请检查服务器端数据，使用当前参数请保存重启！");
inline const QString kTestFailed = QStringLiteral("网络连接测试失败，请检查配置参数或网络情况稍候再试！");
}  // namespace ReplyTexts

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(IConfigWindow& window) : m_window(window) {}

    // Handles one batch; the caller has already taken it out of ReplyBuffer.
    void ProcessBatch(const QByteArray& batch);

    // The error notice was shown for the current run of batches that contain "ERROR".
    bool ErrorShown() const { return m_errorShown; }

private:
    void HandleVersion(const QByteArray& batch);
    void HandleStatus(const QByteArray& batch);
    void HandleIpAddress(const QByteArray& batch);
    void HandleTestProgress(const QByteArray& batch);

    IConfigWindow& m_window;
    bool m_errorShown = false;
};
