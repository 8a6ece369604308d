#pragma once
// Input rule of a parameter edit: what the device can store and what may travel on one
// command line (ParamCheck::AcceptsInput). The limit counts the bytes of the GBK form (an
// ASCII character is one byte, a Chinese character two), because that is what the device
// stores.
#include "DeviceParams.h"

#include <QValidator>

class FieldValidator : public QValidator {
    Q_OBJECT
public:
    FieldValidator(ParamKey key, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

private:
    ParamKey m_key;
};
