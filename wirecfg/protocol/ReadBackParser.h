#pragma once
// Cuts every parameter out of the batch that holds "+READ:OK" and fills the pages and the
// center texts through IParamStore. Sends nothing, shows nothing.
#include <QByteArray>
#include <QString>
#include <optional>

class IParamStore;

namespace ReadBackParser {

// The value of "+KEY" + one separator + value + "\r\n"; the first occurrence counts.
// Nothing when the key is not in the text; empty when no CR LF follows.
std::optional<QString> CutValue(const QByteArray& readBackText, const char* key);

void Run(const QByteArray& readBackText, IParamStore& params);

}  // namespace ReadBackParser
