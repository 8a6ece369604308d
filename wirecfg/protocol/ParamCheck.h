#pragma once
// The input rules of the parameters, taken from the parameter table: what the pages accept
// in an edit, and what a settings-file value must be for the pages to show it unchanged.
#include "DeviceParams.h"
#include "Result.h"

#include <QString>

namespace ParamCheck {

// An edit's rule on a whole text: no CR or LF (they would end the command line early and
// start a second command), digits only when asked, every character with a GBK form, and at
// most maxBytes bytes of GBK (maxBytes < 0: no limit).
bool AcceptsText(const QString& text, int maxBytes, bool digitsOnly);

// Whether the parameter's edit takes decimal digits only (the numbers, the center ports, the
// user's phone and password).
bool DigitsOnly(const ParamInfo& info);

// Whether the pages take a value given in the settings file's text form ("开", "奇",
// "触发上线-数据触发", "H," and hex text); a failure says why not: a control character, a
// character without a GBK form, over the page's byte limit or range, not digits where the
// page takes digits only, a list, switch, protocol or work-type text that names no entry, or
// a DNS text that is not an address. Values that do not pass through the settings file's
// reader (a units table) are held to this rule alone.
Result<> CheckTextValue(const ParamInfo& info, const QString& value);

// Whether the settings-file value of a parameter reaches the device as written: the rule of
// CheckTextValue, and no longer than the file's read limit for the key (the import would cut
// it). value is the whole value as the file holds it.
Result<> CheckFileValue(const ParamInfo& info, const QString& value);

}  // namespace ParamCheck
