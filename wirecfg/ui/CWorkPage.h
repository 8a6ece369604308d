#pragma once
// Third parameter page, "工作参数配置": the work mode with its three triggers, the
// registration packet, and either heartbeat and reconnection (always-online layout) or
// idle time and log-off packet (triggered layout) in one screen area. The three packets
// are written in three pieces with an optional "H," marker chosen by a HEX box.
#include "CParamPage.h"

#include <memory>

class QCheckBox;
class QLineEdit;

namespace Ui {
class CWorkPage;
}

class CWorkPage : public CParamPage {
    Q_OBJECT
public:
    explicit CWorkPage(IPageHost& host, QWidget* parent = nullptr);
    ~CWorkPage() override;

    // Fill operations (device read, settings import): they never send a command. Packet
    // texts are given without the "H," marker.
    void SetRegDataText(const QString& text);
    void SetHeartTimeText(const QString& text);
    void SetHeartDataText(const QString& text);
    void SetReconnectIntervalText(const QString& text);
    void SetReconnectMaxText(const QString& text);
    void SetIdleTimeText(const QString& text);
    void SetShutDataText(const QString& text);
    void ClearTriggers();
    // Codes: 0 ONLINE, 1 DATAON, 2 SMSON, 3 RINGON, 4 NONE.
    void SetWorkMode(int code);
    void SetRegEnable(bool on);
    void SetShutEnable(bool on);
    void SetRegHex(bool hex);
    void SetHeartHex(bool hex);
    void SetShutHex(bool hex);

    // Read-out operations (save sequence, settings export).
    QString WorkModeText() const;
    QString RegEnableText() const;
    QString ShutEnableText() const;
    QString RegData() const;  // "H," + text when its HEX box is ticked
    QString HeartData() const;
    QString ShutData() const;
    QString HeartTime() const;
    QString ReconnectInterval() const;
    QString ReconnectMax() const;
    QString IdleTime() const;

protected:
    void OnFocusOut(QLineEdit* edit) override;
    void changeEvent(QEvent* event) override;

private:
    // A packet edit and its HEX box; the edit is entered under its parameter key.
    struct DataField {
        QLineEdit* edit;
        QCheckBox* hex;
    };
    const DataField* FindDataField(const QObject* control) const;
    // The always-online rows, or the trigger boxes with the triggered rows.
    void ShowLayout(bool online);
    void AlignCaptionColumns();
    void OnWorkModeChosen(int index);
    void OnTriggerClicked(QCheckBox* box, const char* on, const char* off, const QString& reminder);
    void OnRegEnableClicked();
    void OnShutEnableClicked();
    void OnHexClicked(const DataField& field);

    std::unique_ptr<Ui::CWorkPage> m_ui;
    DataField m_dataFields[3];
};
