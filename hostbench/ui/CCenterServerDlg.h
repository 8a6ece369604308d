#pragma once
// The single window of hostbench: starts and stops the data-center server, lists its clients,
// shows what they send (text or hex bytes) and sends the send area to one client or to all.
#include "CenterServer.h"

#include <QDialog>
#include <QStringDecoder>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class GbkTextEdit;
class ReceiveTextEdit;

class CCenterServerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 8800;

    explicit CCenterServerDlg(QWidget* parent = nullptr);

    // The first non-loopback IPv4 address of the machine's interfaces, or "IP检测失败".
    static QString DetectLocalAddress();

    const CenterServer& Server() const { return m_server; }
    // -1 for all clients, else the chosen client's slot.
    int Target() const { return m_target; }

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
    void ShowAbout();

    void SetOperationLine(const QString& text);
    void SetClientCountText(const QString& text);
    void AppendReceived(const QString& text);
    void ResetClientChoice();
    void SetRunningControls(bool running);
    void ResetDecoders();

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
    std::array<QStringDecoder, CenterServer::kSlotCount> m_decoders;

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
};
