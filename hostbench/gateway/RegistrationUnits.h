#pragma once
// The unit name of a device from its registration packet, by the production line's units table
// (units.csv, see UnitsTable): the device that a station configured from a row sends that row's
// REGDATA as its registration packet.
//
// A row's REGDATA is written in the settings file's text form: plain text (sent as its GBK
// bytes) or "H," and hex (sent as those bytes). "{unit}" stands for the row's unit and
// "{imei}" for the device's IMEI:
// - a row with an IMEI of its own, or whose REGDATA has no "{imei}", expects exactly the bytes
//   of its value with both put in;
// - a row without an IMEI whose REGDATA has "{imei}" expects any 15 decimal digits there (the
//   same digits at every "{imei}"). In a hex value the digits stand in the hex text, so they
//   are matched as hex digits of the packet's bytes.
// When several rows fit one packet, the first in the file names the unit. Rows without a
// REGDATA value name no device.
//
// A lookup costs a hash lookup per distinct length of the text before the first "{imei}" among
// the rows of the second kind, whatever the number of rows.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class UnitsTable;

class RegistrationUnits {
public:
    static constexpr int kImeiDigits = 15;

    RegistrationUnits() = default;
    explicit RegistrationUnits(const UnitsTable& table);

    // The unit whose REGDATA this packet is, or nothing.
    std::optional<QString> UnitOf(const QByteArray& registration) const;
    // Rows that can name a device.
    int Count() const { return m_count; }

private:
    // A REGDATA with "{imei}" left open: its fixed pieces around each "{imei}", as bytes (text)
    // or as upper-case hex digits (hex).
    struct Pattern {
        int row = 0;
        QList<QByteArray> pieces;
    };
    // Patterns of one kind, by the length and the bytes of their first piece.
    struct PatternIndex {
        std::vector<Pattern> patterns;
        QHash<int, QHash<QByteArray, QList<int>>> byPrefix;
        void Add(Pattern pattern);
        // The lowest row of a pattern that matches subject, or -1.
        int Match(const QByteArray& subject) const;
    };

    static bool Fits(const Pattern& pattern, const QByteArray& subject);

    QList<QString> m_units;  // by row
    QHash<QByteArray, int> m_exact;  // packet bytes -> lowest row
    PatternIndex m_text;
    PatternIndex m_hex;
    int m_count = 0;
};
