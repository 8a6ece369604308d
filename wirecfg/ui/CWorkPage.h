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

    // The work-mode fill operations: ClearTriggers unticks the three trigger boxes;
    // SetWorkMode(code) applies one code (0 ONLINE, 1 DATAON, 2 SMSON, 3 RINGON, 4 NONE):
    // the list's entry, the trigger box and the layout that belongs to it.
    void ClearTriggers();
    void SetWorkMode(int code);

    void Fill(const FillStep& step) override;
    void Collect(ParamValues& values) const override;

protected:
    void OnFocusOut(QLineEdit* edit) override;
    // The registration and log-off switches enable their packet edit and HEX box.
    void OnSwitchFilled(ParamKey key, bool on) override;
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
