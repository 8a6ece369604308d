/*
 * Builds a framed IPv4 control from four fixed-width line edits joined by dot labels. Each edit
 * has a digit validator. Its textEdited signal emits FieldChanged and moves focus on once three
 * digits are typed. An event filter on the four edits moves between fields for dot, space,
 * Backspace and the arrow keys. IsBlank, Values, SetAddress and Clear read and write the edits
 * directly, and because setText does not emit textEdited, the programmatic setters send no
 * FieldChanged.
 */
#include "IpAddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace {

constexpr int kFieldDigits = 3;
constexpr int kLargestField = 255;

// Up to three digits with a value of at most 255, or nothing.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Never returns Intermediate, so any keystroke that would make the text invalid is refused.
    // Examples: "256" is Invalid, "007" is Acceptable (value 7), and "" is Acceptable.
    State validate(QString& input, int&) const override
    {
        if (input.size() > kFieldDigits)
            return Invalid;
        for (QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        return (input.isEmpty() || input.toInt() <= kLargestField) ? Acceptable : Invalid;
    }
};

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    // The width fits three zeros in the current font plus 8 px. It is fixed, so all four fields
    // are the same size.
    const int digitWidth = fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8;
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setAccessibleName(QStringLiteral("第%1段").arg(i + 1));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new OctetValidator(field));
        field->setFixedWidth(digitWidth);
        field->installEventFilter(this);
        m_fields[size_t(i)] = field;
        // A dot goes before every field except the first, giving field0 . field1 . field2 .
        // field3.
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        layout->addWidget(field);
        // textEdited fires only on user typing, so SetAddress and Clear never emit FieldChanged.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            Q_EMIT FieldChanged(i);
            // A full field hands over to the next one, as the user types an address.
            if (text.size() == kFieldDigits && i < 3 && m_fields[size_t(i)]->cursorPosition() == kFieldDigits) {
                m_fields[size_t(i + 1)]->setFocus(Qt::TabFocusReason);
                m_fields[size_t(i + 1)]->selectAll();
            }
        });
    }
    layout->addStretch();
    // Focusing the control as a whole puts the cursor in the first field.
    setFocusProxy(m_fields[0]);
}

bool IpAddressEdit::IsBlank() const
{
    for (QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

std::array<int, 4> IpAddressEdit::Values() const
{
    std::array<int, 4> values{};
    for (size_t i = 0; i < 4; ++i)
        values[i] = m_fields[i]->text().toInt();  // blank gives 0
    return values;
}

void IpAddressEdit::SetAddress(const std::array<int, 4>& values)
{
    for (size_t i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(values[i] & 0xFF));
}

void IpAddressEdit::Clear()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    int index = 0;
    // Finds which field sent the key. An index of 4 means the watched object is not one of the
    // fields.
    while (index < 4 && m_fields[size_t(index)] != watched)
        ++index;
    if (index == 4)
        return QFrame::eventFilter(watched, event);
    QLineEdit* field = m_fields[size_t(index)];
    // Dot and space are always consumed and never typed. They move on only from a non-empty field
    // 0 to 2, and otherwise do nothing.
    const bool dot = key->text() == QLatin1String(".") || key->text() == QLatin1String(" ");
    if (dot) {
        if (index < 3 && !field->text().isEmpty()) {
            m_fields[size_t(index + 1)]->setFocus(Qt::TabFocusReason);
            m_fields[size_t(index + 1)]->selectAll();
        }
        return true;
    }
    // Backspace at the start of a field with no selection moves to the end of the previous field
    // without deleting anything there.
    if (key->key() == Qt::Key_Backspace && field->cursorPosition() == 0 && !field->hasSelectedText() && index > 0) {
        QLineEdit* previous = m_fields[size_t(index - 1)];
        previous->setFocus(Qt::BacktabFocusReason);
        previous->end(false);
        return true;
    }
    // Left at the start of a field and Right at the end of one cross into the neighbour, landing
    // at its end or its start.
    if (key->key() == Qt::Key_Left && field->cursorPosition() == 0 && index > 0) {
        m_fields[size_t(index - 1)]->setFocus(Qt::BacktabFocusReason);
        m_fields[size_t(index - 1)]->end(false);
        return true;
    }
    if (key->key() == Qt::Key_Right && field->cursorPosition() == field->text().size() && index < 3) {
        m_fields[size_t(index + 1)]->setFocus(Qt::TabFocusReason);
        m_fields[size_t(index + 1)]->home(false);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
