#pragma once
// Input rule of a parameter edit: what the device can store and what may travel on one
// command line. The limit counts the bytes of the GBK form (an ASCII character is one
// byte, a Chinese character two), because that is what the device stores.
#include <QValidator>

class FieldValidator : public QValidator {
    Q_OBJECT
public:
    // maxBytes < 0: no limit.
    FieldValidator(int maxBytes, bool digitsOnly, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

    // The same rule on a whole text.
    static bool Accepts(const QString& text, int maxBytes, bool digitsOnly);

private:
    int m_maxBytes;
    bool m_digitsOnly;
};
