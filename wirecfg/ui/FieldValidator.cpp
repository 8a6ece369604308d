#include "FieldValidator.h"

#include "ParamCheck.h"

FieldValidator::FieldValidator(ParamKey key, QObject* parent) : QValidator(parent), m_key(key) {}

QValidator::State FieldValidator::validate(QString& input, int&) const
{
    // The rule lives with the parameter table, so the command line's check applies the same one.
    return ParamCheck::AcceptsInput(m_key, input) ? Acceptable : Invalid;
}
