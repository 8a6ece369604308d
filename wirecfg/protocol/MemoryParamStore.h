#pragma once
// The 33 parameters without any page: what the command line reads a device into and imports
// a settings file into. It holds each value as the pages do (edit texts, list indexes, switch
// and HEX flags, the work mode and its trigger sources, the center texts) and gives the same
// read-outs, so the save sequence, the export and a comparison see what the window would see.
#include "ParamStore.h"

#include <QByteArray>
#include <QList>
#include <array>

class MemoryParamStore : public IParamStore {
public:
    MemoryParamStore();

    // A text over the parameter's byte limit is emptied, as the pages' over-length rule
    // does for their text and packet edits; numbers and center texts are kept as given.
    void FillText(ParamKey key, const QString& text) override;
    void FillIndex(ParamKey key, int index) override;
    void FillSwitch(ParamKey key, bool on) override;
    void FillHex(ParamKey key, bool hex) override;
    void FillDns(ParamKey key, const QString& text) override;
    void ClearTriggers() override;
    void SetWorkMode(int code) override;
    void SetCenterChoice(const QString& choice) override;
    QString ReadOut(ParamKey key) override;
    QString ReadOut(ParamKey key) const;

    // The device form of one parameter: the value(s) its save-sequence line(s) carry. The
    // triggered work mode has one switch per source.
    QStringList DeviceValues(ParamKey key) const;

private:
    std::array<QString, kParamCount> m_text;
    std::array<int, kParamCount> m_index;
    std::array<bool, kParamCount> m_flag;  // switches, and the HEX flag of the packets
    int m_workMode = -1;  // list index: 0 on line, 1 triggered, 2 stand-by
    DeviceParams::Triggers m_triggers;
};
