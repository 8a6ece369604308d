#pragma once
// The command line's side of the device session: what the window shows becomes state that
// the commands look at (login state, status texts, notices, status values), and nothing
// waits for a user.
#include "ConfigWindow.h"
#include "ParamValues.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class DeviceSession;

class CliView : public QObject, public IConfigWindow {
    Q_OBJECT
public:
    explicit CliView(QObject* parent = nullptr) : QObject(parent) {}

    void Attach(DeviceSession* session) { m_session = session; }
    // The value that read-backs fill (the device's values, or a verify read-back).
    void SetParams(ParamValues* params) { m_params = params; }

    void SendCommand(const QByteArray& line) override;
    void SetStatusText(const QString& text) override;
    void EnterLoggedIn() override;
    void EnterLoggedOut() override;
    LoginState GetLoginState() const override;
    void SetLoginState(LoginState state) override;
    void SetStatusLabel(StatusLabel label, const QString& text) override;
    void ShowNotice(const QString& text) override;
    void StopCommandTimer() override;
    void RefreshControls() override {}
    void SetImei(const QString& imei) override;
    void ClearRememberedUserTexts() override {}
    void ParamsRead(const ReadBack& readBack) override;

    // What the session has shown so far. Counters only grow; a command notes them before it
    // asks and compares afterwards.
    int LogoutCount() const { return m_logouts; }
    int StatusCount(const QString& text) const { return m_statusCounts.value(text); }
    const QStringList& Notices() const { return m_notices; }
    QString StatusText() const { return m_status; }
    QString Label(StatusLabel label) const { return m_labels.value(int(label)); }
    int ImeiReports() const { return m_imeiReports; }

Q_SIGNALS:
    // Anything above changed.
    void Changed();
    void StatusTextSet(const QString& text);

private:
    DeviceSession* m_session = nullptr;
    ParamValues* m_params = nullptr;
    QString m_status;
    QMap<QString, int> m_statusCounts;
    QStringList m_notices;
    QMap<int, QString> m_labels;
    int m_logouts = 0;
    int m_imeiReports = 0;
};
