#pragma once
// wirecfg's single window: a view of the device session (serial link, reply handling,
// login) with its command buttons, status line, device status area and the five tab pages.
// It maps the session's events to the described texts, boxes, labels and states in one place
// (OnSessionEvent) and binds its pages to the value of the parameters.
#include "DeviceParams.h"
#include "DeviceSession.h"
#include "PageHost.h"
#include "ParamFill.h"
#include "ParamValues.h"
#include "SessionTexts.h"

#include <QByteArray>
#include <QDialog>
#include <array>
#include <memory>

class QPushButton;
class CExtendPage;
class CCenterPage;
class CUserPage;
class CWorkPage;
class PageBinder;
class SerialLink;
struct PacedLine;

namespace Ui {
class CConfigMainDlg;
}

// Intervals of the session's two timers. The program uses the defaults; tests may shorten them.
using WindowTiming = SessionTiming;

class CConfigMainDlg : public QDialog, public IPageHost {
    Q_OBJECT
public:
    explicit CConfigMainDlg(QWidget* parent = nullptr, WindowTiming timing = {});
    ~CConfigMainDlg() override;

    // IPageHost.
    void SendCommand(const QByteArray& line) override;
    void SetStatusText(const QString& text) override;
    bool WriteRaw(const QByteArray& bytes) override;
    // The value of the parameters: the six center and the two DNS texts as the user left them,
    // the other fields as of the last collect or fill (CollectPages brings them up to date).
    ParamValues& Values() override { return m_values; }
    QString Imei() const override { return m_imei; }
    // The pages' controls into the value (the collect before a read-out).
    void CollectPages();
    // Shows a fill's steps on the pages.
    void ShowFill(const QList<FillStep>& steps);

    // The login states: the session's state with the window's look (the page shown, the
    // command buttons).
    void EnterLoggedIn();
    void EnterLoggedOut();
    LoginState GetLoginState() const { return m_session->GetLoginState(); }
    void SetStatusLabel(StatusLabel label, const QString& text);
    void RefreshControls();

    void SelectPage(int index);
    bool ApplyPortSettings();
    void TogglePort();
    void OnReceive();
    void OnLogin();

    bool ImportPending() const { return m_importPending; }
    void SetImportPending(bool pending) { m_importPending = pending; }
    QString StatusText() const { return m_statusText; }
    QString PortSettings() const { return m_portSettings; }
    QByteArray ReplyBuffer() const { return m_session->ReplyBuffer(); }
    SerialLink& Link() { return m_session->Link(); }
    DeviceSession& Session() { return *m_session; }
    CUserPage& UserPage() { return *m_userPage; }
    CCenterPage& CenterPage() { return *m_centerPage; }
    CWorkPage& WorkPage() { return *m_workPage; }
    CExtendPage& ExtendPage() { return *m_extendPage; }

    static constexpr int kHelpPage = 4;

public Q_SLOTS:
    void accept() override;  // the dialog's OK action is empty: Enter never closes it

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildPages();
    void BindControls();
    std::array<QPushButton*, 7> CommandButtons() const;
    void CollectControls();
    void UpdatePortIndicator();
    void UpdatePortTooltips();
    void SetPortClosedLook();
    // After an open: a notice naming the other programs that have the port open.
    void WarnOfOtherReaders();
    // What the session reports, mapped to the window's texts, boxes, labels and states.
    void OnSessionEvent(const SessionEvent& event);
    // The window's look of the two login states.
    void ShowLoggedIn();
    void ShowLoggedOut();
    void FillFromReadBack(const ReadBack& readBack);
    void OnTabChanged(int index);
    void OnPortLost(const QString& errorText);
    void ClearStatusLabels();
    void RunPacedLines(const QList<PacedLine>& lines);
    // After a question or a file dialog: the device has not left configuration mode since
    // logoutsBefore was noted (a refused login leaves it in configuration mode).
    bool DeviceStillConfiguring(quint64 logoutsBefore) const;

    void OnReadButton();
    void OnTestButton();
    void OnImportButton();
    void OnBackupButton();
    void OnResetButton();
    void OnSaveButton();
    void OnQuitButton();

    DeviceSession* m_session;
    ParamValues m_values;
    std::unique_ptr<PageBinder> m_binder;

    // Window variables.
    QString m_statusText;
    QString m_securityCode;
    int m_portIndex = 0;
    QString m_portSettings;
    bool m_importPending = false;
    QString m_imei;
    bool m_selectingPage = false;

    std::unique_ptr<Ui::CConfigMainDlg> m_ui;
    CUserPage* m_userPage = nullptr;
    CCenterPage* m_centerPage = nullptr;
    CWorkPage* m_workPage = nullptr;
    CExtendPage* m_extendPage = nullptr;
};
