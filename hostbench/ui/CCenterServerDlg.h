#pragma once
// The single window of hostbench: starts and stops the data-center server, lists its clients,
// shows what they send (text or hex bytes) and sends the send area to one client or to all.
#include "CenterServer.h"
#include "ClientTableColors.h"
#include "ClientTableModel.h"
#include "Clock.h"
#include "ServerSession.h"
#include "SessionLog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class GbkTextEdit;
class ReceiveTextEdit;

class CCenterServerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 8800;
    // The target after the chosen client has left: nothing is chosen and a send sends nothing.
    static constexpr int kNoTarget = -2;
    // A client silent for longer than this has its last-data age shown in red.
    static constexpr int kDefaultSilenceSeconds = ClientTableModel::kDefaultSilenceSeconds;

    explicit CCenterServerDlg(QWidget* parent = nullptr);

    // The first non-loopback IPv4 address of the machine's interfaces, or "IP检测失败".
    static QString DetectLocalAddress();

    const CenterServer& Server() const { return m_session.Server(); }
    const ServerSession& Session() const { return m_session; }
    const ClientTableModel& ClientTable() const { return m_clientModel; }
    // -1 for all clients, kNoTarget after the chosen client left, else the chosen client's slot.
    int Target() const { return m_target; }
    const SessionLog& Log() const { return m_session.Log(); }

    // The time source of the server, the log, the time headings and the client table.
    void SetClock(Clock clock);
    void SetSilenceSeconds(int seconds);
    // Brings the client table's ages and counters up to date now (also done every second).
    void RefreshClientTable();

private:
    void BuildControls();
    void Initialise();
    // Takes the controls into the fields. An invalid port shows the integer prompt and leaves
    // the port and the fields after it as they were; the send text is taken in any case.
    bool Collect();
    // Writes every field into its control. The receive area is written as data arrives.
    void Refresh();

    void OnStartStop();
    void OnChooseProtocol(CenterServer::Protocol protocol);
    void OnHexMode();
    void OnTargetChanged();
    void OnClear();
    void OnSend();
    void OnClientJoined(const SessionClient& client);
    void OnClientData(const SessionClient& client, const QByteArray& bytes, const QString& text);
    void OnClientClosed(const SessionClient& client);
    void OnSlotsExhausted();
    void OnLogToggled(bool on);
    void OnChooseLogFolder();
    void OnLogFailed(const QString& reason);
    void OnLineLimitChanged(int lines);

    void SetOperationLine(const QString& text);
    void SetClientCountText(const QString& text);
    void AppendReceived(const QString& text);
    void ResetClientChoice();
    void SetRunningControls(bool running);

    // The server, each client's text decoder and the session log; the model and its colours
    // read it, so they are declared after it.
    ServerSession m_session;
    ClientTableModel m_clientModel{m_session};
    ClientTableColors m_clientColors;

    // Fields bound to the controls.
    QString m_localAddressText;
    int m_port = kDefaultPort;
    QString m_operationLine;
    QString m_address;
    QString m_clientCountText;
    QString m_sendText;
    bool m_hexMode = false;
    QString m_runStateText;
    // Further state.
    CenterServer::Protocol m_protocol = CenterServer::Protocol::Tcp;
    int m_target = -1;
    Clock m_clock = SystemClock;
    QString m_logFolder;

    QLabel* m_runStateLabel = nullptr;
    QLabel* m_clientCountLabel = nullptr;
    QLineEdit* m_operationEdit = nullptr;
    QRadioButton* m_tcpRadio = nullptr;
    QRadioButton* m_udpRadio = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QPushButton* m_startButton = nullptr;
    QComboBox* m_clientChoice = nullptr;
    QCheckBox* m_hexCheck = nullptr;
    QPushButton* m_clearButton = nullptr;
    ReceiveTextEdit* m_receiveEdit = nullptr;
    GbkTextEdit* m_sendEdit = nullptr;
    QPushButton* m_sendButton = nullptr;
    QLabel* m_localAddressLabel = nullptr;
    QCheckBox* m_timeCheck = nullptr;
    QCheckBox* m_logCheck = nullptr;
    QPushButton* m_logFolderButton = nullptr;
    QSpinBox* m_lineLimitSpin = nullptr;
    QTableView* m_clientTable = nullptr;
};
