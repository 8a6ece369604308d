#pragma once
// Cuts every parameter out of the batch that holds "+READ:OK" and fills a ParamValues with
// the device's values. Sends nothing, shows nothing.
#include "DeviceParams.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

class ParamFill;

// What a read-back reported: each parameter's value as the device sent it, in device form;
// nothing for a key the batch does not hold (its field is left as it was).
struct ReadBack {
    std::array<std::optional<QString>, kParamCount> values;
    const std::optional<QString>& Value(ParamKey key) const { return values[static_cast<size_t>(key)]; }
};

namespace ReadBackParser {

// The value of "+KEY" + one separator + value + "\r\n"; the first occurrence counts.
// Nothing when the key is not in the text; empty when no CR LF follows.
std::optional<QString> CutValue(const QByteArray& readBackText, const char* key);

ReadBack Parse(const QByteArray& readBackText);

// The device form into the value, in the read-back's order: DEBUG first, then the keys in
// table order, the primary center shown after its keys.
void Fill(const ReadBack& readBack, ParamFill& fill);

// Parse and Fill.
void Run(const QByteArray& readBackText, ParamFill& fill);

}  // namespace ReadBackParser
