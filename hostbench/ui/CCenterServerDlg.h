#pragma once
// The single window of hostbench: starts and stops the data-center server, lists its clients,
// shows what they send (text or hex bytes) and sends the send area to one client or to all.
#include "CenterServer.h"
#include "Clock.h"
#include "Gbk.h"
#include "SessionLog.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class GbkTextEdit;
class ReceiveTextEdit;

class CCenterServerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 8800;
    // The target after the chosen client has left: nothing is chosen and a send sends nothing.
    static constexpr int kNoTarget = -2;
    // A client silent for longer than this has its last-data age shown in red.
    static constexpr int kDefaultSilenceSeconds = 180;
    // Columns of the client table.
    enum Column {
        kColumnClient,
        kColumnSince,
        kColumnLastData,
        kColumnReceived,
        kColumnSent,
        kColumnIdentity,
        kColumnCount
    };

    explicit CCenterServerDlg(QWidget* parent = nullptr);

    // The first non-loopback IPv4 address of the machine's interfaces, or "IP检测失败".
    static QString DetectLocalAddress();

    const CenterServer& Server() const { return m_server; }
    // -1 for all clients, kNoTarget after the chosen client left, else the chosen client's slot.
    int Target() const { return m_target; }
    const SessionLog& Log() const { return m_log; }

    // The time source of the server, the log, the time headings and the client table.
    void SetClock(Clock clock);
    void SetSilenceSeconds(int seconds);
    // Rewrites the client table's times, ages and counters (also done every second).
    void RefreshClientTable();

    // The identity column's text for a client's first bytes: the GBK text when every character
    // is printable (a trailing line end aside), else the bytes in hex.
    static QString IdentityText(const QByteArray& firstBlock);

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
    void OnClientJoined(int slot);
    void OnClientData(int slot, const QByteArray& bytes);
    void OnClientClosed(int slot);
    void OnSlotsExhausted();
    void OnClientSent(int slot, const QByteArray& bytes);
    void OnLogToggled(bool on);
    void OnChooseLogFolder();
    void OnLogFailed(const QString& reason);
    void OnLineLimitChanged(int lines);

    void SetOperationLine(const QString& text);
    void SetClientCountText(const QString& text);
    void AppendReceived(const QString& text);
    void ResetClientChoice();
    void SetRunningControls(bool running);
    void ResetDecoders();
    QString ProtocolText() const;
    int TableRowOf(int slot) const;

    CenterServer m_server;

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
    // Text mode reads each client's stream as GBK with state, so a character split across two
    // reads shows whole.
    std::array<Gbk::StreamDecoder, CenterServer::kSlotCount> m_decoders;
    SessionLog m_log;
    Clock m_clock = SystemClock;
    QString m_logFolder;
    int m_silenceSeconds = kDefaultSilenceSeconds;
    // The address and port of the running server, for its stop line in the log.
    QString m_runningAddress;
    int m_runningPort = 0;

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
    QTableWidget* m_clientTable = nullptr;
    QTimer* m_tableTimer = nullptr;
};
