#pragma once
// One simulated DTU: parameter memory, storage, configuration port, network test and run
// mode, wired together the way the unit behaves. Serial bytes come in through
// ReceiveSerial; everything the unit writes to its serial port leaves through SerialOutput.
#include "CommandHandler.h"
#include "DeviceModel.h"
#include "DeviceOptions.h"
#include "StateFile.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class CenterLink;
class NetworkTest;

class SimulatedDtu : public QObject {
    Q_OBJECT
public:
    // An unfinished line is given up after this long without its "\r\n".
    static constexpr int kLineTimeoutMs = 2000;

    SimulatedDtu(const DeviceOptions& options, const QString& statePath, QObject* parent = nullptr);
    ~SimulatedDtu() override;

    // The stored parameters into the unit's memory. Fails, with the reason, when the storage
    // exists but cannot be read or holds lines the unit refuses: the unit must not start
    // then, as its next save would replace parameters it never read.
    Result<> LoadStorage();
    // Power on with the parameters loaded: configuration mode or run mode.
    void PowerOn(bool runMode);
    // The configuration key: leaves run mode and announces configuration mode.
    void PressKey();
    // The next unit of a production line on the jig: the IMEI one higher, the parameters (and
    // their storage) at factory values, powered with the key held, so in configuration mode.
    void NextUnit();
    QByteArray Imei() const { return m_handler.Options().imei; }

    // Whether text is an IMEI as the unit reports it: 15 decimal digits.
    static bool IsImei(const QByteArray& text);
    // The IMEI one higher, as a 15-digit number (999999999999999 is followed by 000000000000000).
    static QByteArray NextImei(const QByteArray& imei);

    void ReceiveSerial(const QByteArray& bytes);
    // Data typed on the console: sent to the center in run mode.
    void SendConsoleData(const QByteArray& data);

    bool InConfigMode() const { return m_handler.InConfigMode(); }
    bool InRunMode() const;
    const DeviceModel& Model() const { return m_model; }
    const StateFile& Storage() const { return m_store; }

Q_SIGNALS:
    // Bytes for the serial port; command names the request they answer (empty otherwise).
    void SerialOutput(const QByteArray& bytes, const QByteArray& command);
    void CenterData(const QByteArray& data);
    void Note(const QString& text);

private:
    void Apply(const CommandHandler::Outcome& outcome);
    void EnterRunMode();

    DeviceModel m_model;
    StateFile m_store;
    CommandHandler m_handler;
    NetworkTest* m_test;
    CenterLink* m_link;
    QTimer m_lineTimer;
};
