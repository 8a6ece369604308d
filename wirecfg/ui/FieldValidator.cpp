#include "FieldValidator.h"

#include "ParamCheck.h"

FieldValidator::FieldValidator(int maxBytes, bool digitsOnly, QObject* parent)
    : QValidator(parent), m_maxBytes(maxBytes), m_digitsOnly(digitsOnly)
{
}

bool FieldValidator::Accepts(const QString& text, int maxBytes, bool digitsOnly)
{
    // The rule lives with the parameter table, so the command line applies the same one.
    return ParamCheck::AcceptsText(text, maxBytes, digitsOnly);
}

QValidator::State FieldValidator::validate(QString& input, int&) const
{
    return Accepts(input, m_maxBytes, m_digitsOnly) ? Acceptable : Invalid;
}
