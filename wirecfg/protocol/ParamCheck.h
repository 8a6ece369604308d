#pragma once
// The pages' rules of the parameters, one function each, taken from the parameter table.
// The pages apply them to what the user types and to what a fill brings; the widget-free
// path (a fill of ParamValues, the settings file's check) applies the same functions.
#include "DeviceParams.h"

#include <QString>

namespace ParamCheck {

// An edit's rule on a whole text: no CR or LF (they would end the command line early and
// start a second command), digits only when asked, every character with a GBK form, and at
// most maxBytes bytes of GBK (maxBytes < 0: no limit).
bool AcceptsText(const QString& text, int maxBytes, bool digitsOnly);
// The same with the parameter's byte limit and digits rule: what its edit lets the user type.
bool AcceptsInput(ParamKey key, const QString& text);

// Whether the parameter's edit takes decimal digits only (the numbers, the center ports, the
// user's phone and password).
bool DigitsOnly(ParamKey key);

// The over-length rule of the text and packet edits: a text longer than the edit's limit (in
// GBK bytes; only a fill can bring one) brings up the length notice and empties the edit.
// False for an edit without the rule.
bool OverLength(ParamKey key, const QString& text);

// The limit check of a re-read: the edit holds more bytes than its limit (any edit with a
// limit; a fill can leave such a text in an edit without the over-length rule).
bool OverLimit(ParamKey key, const QString& text);

// The range rule of a number edit: its value (the leading digits; an empty text is 0) is at
// most the parameter's largest value. True for a parameter without one.
bool InRange(ParamKey key, const QString& text);

}  // namespace ParamCheck
