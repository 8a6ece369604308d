#pragma once
// An IPv4 address control: four fields of 0-255 separated by dots. A field may be blank.
// Typing three digits or "." moves on to the next field; Backspace in an empty field
// moves back.
#include <QFrame>
#include <array>

class QLineEdit;

class IpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // Whether all four fields are blank.
    bool IsBlank() const;
    // The four values; a blank field gives 0.
    std::array<int, 4> Values() const;
    // Shows the address (each value taken to its low 8 bits). Reports no change: only the
    // user changes the address.
    void SetAddress(const std::array<int, 4>& values);
    void Clear();

    QLineEdit* Field(int index) const { return m_fields[size_t(index)]; }

Q_SIGNALS:
    // The user changed the text of one field (0-3).
    void FieldChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QLineEdit*, 4> m_fields{};
};
