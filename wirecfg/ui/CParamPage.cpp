#include "CParamPage.h"

#include "CommandSet.h"
#include "DeviceParams.h"
#include "FieldValidator.h"
#include "Gbk.h"
#include "MsgBox.h"
#include "PageHost.h"
#include "ParamCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

const QString CParamPage::kRangeNotice = QStringLiteral("输入超出规定范围，请重新输入！");
const QString CParamPage::kLengthNotice = QStringLiteral("输入超出规定长度，请重新输入！");
const QString CParamPage::kLimitNotice = QStringLiteral("“请填入不多于%1个的字符。”");

CParamPage::CParamPage(IPageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {}

void CParamPage::BindEdit(ParamKey key, QLineEdit* edit)
{
    const ParamInfo& info = DeviceParams::Info(key);
    edit->setProperty("paramKey", QLatin1String(info.name));
    // No setMaxLength: it counts characters, not bytes, and it would cut a filled text
    // silently. The validator refuses input beyond the byte limit instead.
    edit->setValidator(new FieldValidator(key, edit));
    edit->installEventFilter(this);
    if (info.input & InputLengthRule)
        connect(edit, &QLineEdit::textChanged, this, [this, edit, key] { EnforceLength(edit, key); });
    m_bound.append({edit, key, Role::Value});
}

void CParamPage::WatchList(QComboBox* combo)
{
    combo->setCurrentIndex(-1);
    // Every choice is written to the device at once, so the wheel turns a list only while
    // the user works in it, never in passing with the pointer over it.
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
}

void CParamPage::BindCombo(ParamKey key, QComboBox* combo)
{
    const ChoiceForms& forms = *DeviceParams::Info(key).choice;
    combo->addItems(forms.shown);
    WatchList(combo);
    for (int i = 0; i < combo->count() && i < forms.written.size(); ++i)
        combo->setItemData(i, forms.written[i]);
    combo->setProperty("paramKey", QLatin1String(DeviceParams::Info(key).name));
    m_bound.append({combo, key, Role::Value});
}

void CParamPage::BindSwitch(ParamKey key, QCheckBox* box)
{
    box->setProperty("paramKey", QLatin1String(DeviceParams::Info(key).name));
    m_bound.append({box, key, Role::Value});
}

void CParamPage::BindHex(ParamKey key, QCheckBox* box) { m_bound.append({box, key, Role::Hex}); }

void CParamPage::BindShowToggle(QLineEdit* edit, QToolButton* toggle)
{
    toggle->setFocusPolicy(Qt::NoFocus);  // showing the text is no reason to leave the edit
    connect(toggle, &QToolButton::toggled, edit, [edit, toggle](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    });
}

void CParamPage::StyleHints()
{
    for (QLabel* hint : findChildren<QLabel*>()) {
        if (!hint->property("hint").toBool())
            continue;
        QFont small = hint->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        hint->setFont(small);
        QPalette pal = hint->palette();
        pal.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
        hint->setPalette(pal);
    }
}

QString CParamPage::WrittenValue(QComboBox* combo, int index) const
{
    if (index >= 0 && index < combo->count())
        return combo->itemData(index).toString();
    const auto key = KeyOf(combo);
    return key ? DeviceParams::Info(*key).choice->pageFallback : QString();
}

std::optional<ParamKey> CParamPage::KeyOf(const QObject* control) const
{
    for (const Bound& b : m_bound)
        if (b.control == control && b.role == Role::Value)
            return b.key;
    return std::nullopt;
}

QWidget* CParamPage::ControlOf(ParamKey key) const
{
    for (const Bound& b : m_bound)
        if (b.key == key && b.role == Role::Value)
            return b.control;
    return nullptr;
}

void CParamPage::OnSwitchFilled(ParamKey, bool) {}

void CParamPage::Fill(const FillStep& step)
{
    QWidget* control = ControlOf(step.key);
    switch (step.op) {
    case FillOp::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(step.emptied ? QString() : step.text);
            if (step.emptied)
                Notice(kLengthNotice);
        }
        break;
    case FillOp::Index:
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(step.number >= 0 && step.number < combo->count() ? step.number : -1);
        break;
    case FillOp::Switch:
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->setChecked(step.number != 0);
            OnSwitchFilled(step.key, step.number != 0);
        }
        break;
    case FillOp::Hex:
        for (const Bound& b : m_bound)
            if (b.key == step.key && b.role == Role::Hex)
                static_cast<QCheckBox*>(b.control)->setChecked(step.number != 0);
        break;
    case FillOp::Dns:
    case FillOp::ClearTriggers:
    case FillOp::WorkMode:
    case FillOp::CenterChoice: break;  // the pages that hold them show them
    }
}

void CParamPage::Collect(ParamValues& values) const
{
    for (const Bound& b : m_bound) {
        const ParamInfo& info = DeviceParams::Info(b.key);
        if (info.kind == ParamKind::Center)
            continue;  // held by the value as the user changes them
        if (b.role == Role::Hex)
            values.SetHex(b.key, static_cast<QCheckBox*>(b.control)->isChecked());
        else if (auto* edit = qobject_cast<QLineEdit*>(b.control))
            values.SetText(b.key, edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(b.control))
            values.SetIndex(b.key, combo->currentIndex());
        else if (auto* box = qobject_cast<QCheckBox*>(b.control))
            values.SetOn(b.key, box->isChecked());
    }
}

void CParamPage::OnFocusIn(QLineEdit* edit)
{
    if (ReReadControls())
        Remember(edit);
}

void CParamPage::Remember(QLineEdit* edit) { m_remembered.insert(edit, edit->text()); }

bool CParamPage::ReReadControls()
{
    for (const Bound& b : m_bound) {
        auto* edit = qobject_cast<QLineEdit*>(b.control);
        if (!edit || !ParamCheck::OverLimit(b.key, edit->text()))
            continue;
        Notice(kLimitNotice.arg(DeviceParams::Info(b.key).maxBytes));
        // The focus goes to the edit to be corrected; that move is no user notice, and the
        // edit remembers the text it holds now, so any correction counts as a change.
        m_movingFocus = true;
        edit->setFocus(Qt::OtherFocusReason);
        m_movingFocus = false;
        Remember(edit);
        m_entered = edit;
        return false;
    }
    return true;
}

void CParamPage::OnPacketSwitch(QCheckBox* box, QLineEdit* edit, QCheckBox* hex, ParamKey key)
{
    if (!ReReadControls())
        return;
    const bool on = box->isChecked();
    edit->setEnabled(on);
    hex->setEnabled(on);
    SendValue(key, DeviceParams::SwitchDevice(on));
}

void CParamPage::SendValue(ParamKey key, const QString& value)
{
    if (const auto line = CommandSet::BuildSetCommand(DeviceParams::Info(key).name, value))
        m_host.SendCommand(*line);
}

void CParamPage::SendLine(const QByteArray& line) { m_host.SendCommand(line); }

bool CParamPage::WritePayload(ParamKey key, bool hex, const QString& text)
{
    if (!CommandSet::IsSendableValue(text))
        return true;  // nothing of the line is written
    m_host.SendCommand(CommandSet::BuildPayloadHead(DeviceParams::Info(key).name, hex));
    if (!m_host.WriteRaw(*Gbk::Encode(text)))
        return false;
    m_host.SendCommand(CommandSet::kLineEnd);
    return true;
}

void CParamPage::EnforceLength(QLineEdit* edit, ParamKey key)
{
    if (!ParamCheck::OverLength(key, edit->text()))
        return;
    Notice(kLengthNotice);
    edit->clear();
}

void CParamPage::Notice(const QString& text) { MsgBox::Notice(this, text); }

bool CParamPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        auto* combo = qobject_cast<QComboBox*>(watched);
        if (combo && !combo->hasFocus()) {
            event->ignore();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if ((type != QEvent::FocusIn && type != QEvent::FocusOut) || m_movingFocus)
        return QWidget::eventFilter(watched, event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return QWidget::eventFilter(watched, event);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Focus that leaves or comes back with the whole window (another window, a message box,
    // a popup) does not end the user's stay in the edit: its pending change stays pending.
    // An edit that gets the focus back without having been entered (the focus moved to it
    // while the window was inactive) is entered now.
    const bool windowTraffic = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    if (type == QEvent::FocusIn) {
        if (windowTraffic && edit == m_entered)
            return QWidget::eventFilter(watched, event);
        m_entered = edit;
        OnFocusIn(edit);
    } else if (!windowTraffic) {
        m_entered = nullptr;
        OnFocusOut(edit);
    }
    return QWidget::eventFilter(watched, event);
}
