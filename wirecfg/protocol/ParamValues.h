#pragma once
// The value of the 33 parameters of one DTU, in device form: what a read-back and a settings
// file fill, what the pages show and collect, and what the save sequence, the network test,
// the export, a comparison and the verify read. A plain value: copy it, compare it, keep as
// many as a driver needs (the device's, a file's, a verify read-back's).
#include "DeviceParams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// The work mode: the index of the work-mode list ("实时在线", "触发上线", "休眠待机"; -1 when
// nothing is chosen) and the trigger sources of the triggered mode.
struct WorkType {
    int mode = -1;
    DeviceParams::Triggers triggers;
    bool operator==(const WorkType& o) const { return mode == o.mode && triggers == o.triggers; }
    bool operator!=(const WorkType& o) const { return !(*this == o); }
};

class ParamValues {
public:
    // As a new window's pages start: empty texts, lists without a selection, switches off, no
    // work mode, no hex flags.
    ParamValues();

    // The device form of a parameter as its command line carries it: the text of an edit, a
    // DNS or center text; a list's written form ("9600", "8bit"; "" or "none" without a
    // selection); "ON" or "OFF". A payload's text without "H," (see Hex). Not the work type
    // (see Work).
    QString Text(ParamKey key) const { return m_text[Slot(key)]; }
    void SetText(ParamKey key, const QString& text) { m_text[Slot(key)] = text; }

    // Lists: the entry the written form names, -1 for none; setting -1 or an index outside
    // the list gives the "no selection" form.
    int Index(ParamKey key) const;
    void SetIndex(ParamKey key, int index);
    // Switches.
    bool On(ParamKey key) const { return DeviceParams::SwitchFromDevice(Text(key)); }
    void SetOn(ParamKey key, bool on) { SetText(key, DeviceParams::SwitchDevice(on)); }
    // The HEX flag of a payload: its text goes out after "H,".
    bool Hex(ParamKey key) const { return m_hex[Slot(key)]; }
    void SetHex(ParamKey key, bool hex) { m_hex[Slot(key)] = hex; }
    const WorkType& Work() const { return m_work; }
    void SetWork(const WorkType& work) { m_work = work; }

    // The value(s) the parameter's save-sequence line(s) carry: one per parameter, except the
    // triggered work mode, which has one switch per source ("DATAON"/"DATAOFF", "SMSON"/
    // "SMSOFF", "RINGON"/"RINGOFF"); a payload with "H," when its flag is on; an empty value
    // for a work mode that is not chosen.
    QStringList DeviceValues(ParamKey key) const;

    // The parameters whose device values differ, in table order: what a save would write
    // differently.
    static QList<ParamKey> Differences(const ParamValues& a, const ParamValues& b);

    bool operator==(const ParamValues& o) const;
    bool operator!=(const ParamValues& o) const { return !(*this == o); }

private:
    static size_t Slot(ParamKey key) { return static_cast<size_t>(key); }

    std::array<QString, kParamCount> m_text;
    std::array<bool, kParamCount> m_hex{};
    WorkType m_work;
};
