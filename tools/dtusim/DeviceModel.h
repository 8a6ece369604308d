#pragma once
// The parameter memory of the simulated DTU: the 33 configuration values as the device holds
// them, with the device's own acceptance rules for each written value and the form each one
// takes in the read-back. Values are raw bytes (GBK on the wire); nothing here decodes text.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <optional>

class DeviceModel {
public:
    enum class WorkMode { Online, Triggered, Sleep };

    DeviceModel();

    // Every key the device knows, in the order of its read-back.
    static const QList<QByteArray>& Keys();
    static bool IsKey(const QByteArray& key);

    void RestoreFactoryDefaults();

    // Applies one written value ("QK+" key "=" value). False leaves the model unchanged:
    // unknown key, a value outside the device's forms or limits.
    bool Set(const QByteArray& key, const QByteArray& value);

    // The value as the read-back line reports it ("+" key ":" value).
    QByteArray ReadBackValue(const QByteArray& key) const;
    // The complete read-back: one "+KEY:VALUE\r\n" line per key.
    QByteArray ReadBackLines() const;

    // Written lines that rebuild this state when applied to the factory defaults in order
    // (what the state file stores).
    QList<QPair<QByteArray, QByteArray>> WrittenForms() const;

    // Typed views used by the network side.
    QByteArray Value(const QByteArray& key) const;  // stored form (read-back form)
    bool Switch(const QByteArray& key) const;  // ON/OFF keys
    quint32 Number(const QByteArray& key) const;  // decimal keys
    WorkMode Mode() const { return m_mode; }
    bool DataTrigger() const { return m_dataOn; }
    bool SmsTrigger() const { return m_smsOn; }
    bool RingTrigger() const { return m_ringOn; }
    // The bytes a payload key puts on the network: "H," values decoded from hex pairs.
    QByteArray PayloadBytes(const QByteArray& key) const;

    // "H," followed by hex digit pairs (blanks between them allowed) -> bytes; nothing when
    // the text is not whole hex pairs.
    static std::optional<QByteArray> DecodeHex(const QByteArray& hexText);

    bool operator==(const DeviceModel& other) const;
    bool operator!=(const DeviceModel& other) const { return !(*this == other); }

private:
    bool SetWorkType(const QByteArray& value);

    // Stored forms keyed by device key, except WORKTYPE (held as mode plus trigger sources).
    QHash<QByteArray, QByteArray> m_values;
    WorkMode m_mode = WorkMode::Online;
    bool m_dataOn = false;
    bool m_smsOn = false;
    bool m_ringOn = false;
};
