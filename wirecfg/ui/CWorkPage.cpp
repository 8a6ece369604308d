/*
 * Connects the work-parameter page's controls to the device. A user action first calls
 * ReReadControls, then sends one value: the work type from the mode list or a trigger box, a
 * packet through WritePayload, or a range-checked number through SendValue. Fills arrive through
 * Fill, which handles the two work-mode operations here and passes every other step to the base
 * page. Collect adds the list index and the three trigger ticks to what the base gathers.
 * m_dataFields pairs each packet edit with its HEX box, and both the focus-out handler and the HEX
 * handlers look packets up through it.
 */
#include "CWorkPage.h"

#include "DeviceParams.h"
#include "ParamCheck.h"
#include "ui_CWorkPage.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

namespace {

using DeviceParams::ModeOnline;
using DeviceParams::ModeStandby;
using DeviceParams::ModeTriggered;

const QString kSmsReminder = QStringLiteral("短信唤醒方式请设置用户电话为11位手机号码，用户密码为6位数字有效！");
const QString kRingReminder = QStringLiteral("来电唤醒方式请设置用户电话为11位手机号码有效！");

}  // namespace

CWorkPage::CWorkPage(IPageHost& host, QWidget* parent)
    : CParamPage(host, parent), m_ui(std::make_unique<Ui::CWorkPage>())
{
    m_ui->setupUi(this);
    StyleHints();
    WatchList(m_ui->workMode);
    BindEdit(ParamKey::REGDATA, m_ui->regData);
    BindEdit(ParamKey::HEARTTIME, m_ui->heartTime);
    BindEdit(ParamKey::IDLETIME, m_ui->idleTime);
    BindEdit(ParamKey::HEARTDATA, m_ui->heartData);
    BindEdit(ParamKey::RECNTIME, m_ui->reconnectInterval);
    BindEdit(ParamKey::SHUTDATA, m_ui->shutData);
    BindEdit(ParamKey::RECNTMAX, m_ui->reconnectMax);
    BindSwitch(ParamKey::REGENABLE, m_ui->regEnable);
    BindSwitch(ParamKey::SHUTENABLE, m_ui->shutEnable);
    // Each packet key is bound twice, to its text edit and to its HEX box, so the same key reaches
    // both controls.
    BindHex(ParamKey::REGDATA, m_ui->regHex);
    BindHex(ParamKey::HEARTDATA, m_ui->heartHex);
    BindHex(ParamKey::SHUTDATA, m_ui->shutHex);

    // Filled before the connect loop below, because that loop reads each pair's hex box and its
    // lambdas keep references to these elements.
    m_dataFields[0] = {m_ui->regData, m_ui->regHex};
    m_dataFields[1] = {m_ui->heartData, m_ui->heartHex};
    m_dataFields[2] = {m_ui->shutData, m_ui->shutHex};

    // Starting look: the always-online rows with the trigger boxes shown as laid out; the
    // triggered rows are hidden.
    m_ui->triggeredRows->hide();
    // The widths are taken once here and again on every font or style change (see changeEvent).
    AlignCaptionColumns();

    // activated fires only on a user choice, so the setCurrentIndex calls in SetWorkMode during a
    // fill send nothing.
    connect(m_ui->workMode, &QComboBox::activated, this, &CWorkPage::OnWorkModeChosen);
    // clicked is not emitted by setChecked, so ClearTriggers and SetWorkMode can tick boxes
    // without writing to the device.
    connect(m_ui->dataTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_ui->dataTrigger, "DATAON", "DATAOFF", QString()); });
    connect(m_ui->smsTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_ui->smsTrigger, "SMSON", "SMSOFF", kSmsReminder); });
    connect(m_ui->ringTrigger, &QCheckBox::clicked, this,
            [this] { OnTriggerClicked(m_ui->ringTrigger, "RINGON", "RINGOFF", kRingReminder); });
    connect(m_ui->regEnable, &QCheckBox::clicked, this, &CWorkPage::OnRegEnableClicked);
    connect(m_ui->shutEnable, &QCheckBox::clicked, this, &CWorkPage::OnShutEnableClicked);
    // The lambda holds a reference into m_dataFields, which lives as long as the page and so
    // outlives the connection.
    for (const DataField& field : m_dataFields)
        connect(field.hex, &QCheckBox::clicked, this, [this, &field] { OnHexClicked(field); });
}

CWorkPage::~CWorkPage() = default;

// Matches either half of a pair. Returns nullptr for any other control, which is how OnFocusOut
// tells packet edits from number edits.
const CWorkPage::DataField* CWorkPage::FindDataField(const QObject* control) const
{
    for (const DataField& field : m_dataFields)
        if (field.edit == control || field.hex == control)
            return &field;
    return nullptr;
}

void CWorkPage::ShowLayout(bool online)
{
    m_ui->onlineRows->setVisible(online);
    m_ui->triggerBoxes->setVisible(!online);
    m_ui->triggeredRows->setVisible(!online);
}

void CWorkPage::AlignCaptionColumns()
{
    // Rows 4 to 7 of both layouts sit in containers with grids of their own. Their caption
    // column takes the width of the widest caption of the page, so their controls stand in
    // line with those of the rows above.
    const QList<QGridLayout*> grids{m_ui->grid, m_ui->onlineRowsGrid, m_ui->triggeredRowsGrid};
    // Only QLabel widgets in column 0 count. Example: captions 60, 84 and 72 px wide give every
    // grid a minimum first column of 84.
    int width = 0;
    for (QGridLayout* grid : grids)
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem* item = grid->itemAtPosition(row, 0))
                if (auto* caption = qobject_cast<QLabel*>(item->widget()))
                    width = qMax(width, caption->sizeHint().width());
    for (QGridLayout* grid : grids)
        grid->setColumnMinimumWidth(0, width);
}

void CWorkPage::changeEvent(QEvent* event)
{
    // Font and style changes alter the captions' size hints, so the shared width is taken again
    // before the base handles the event.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        AlignCaptionColumns();
    CParamPage::changeEvent(event);
}

// ---------------------------------------------------------------------------------------
// User notices

void CWorkPage::OnWorkModeChosen(int index)
{
    if (!ReReadControls())
        return;
    // The index is the list position, compared with the ModeOnline, ModeTriggered and ModeStandby
    // constants. Any other index does nothing.
    switch (index) {
    case ModeOnline:
        ShowLayout(true);
        SendValue(ParamKey::WORKTYPE, QStringLiteral("ONLINE"));
        break;
    case ModeTriggered:
        // The device learns of the triggered mode only through the trigger boxes.
        ShowLayout(false);
        break;
    // Standby sends NONE and leaves whichever layout was last shown, because ShowLayout is not
    // called here.
    case ModeStandby: SendValue(ParamKey::WORKTYPE, QStringLiteral("NONE")); break;
    default: break;
    }
}

void CWorkPage::OnTriggerClicked(QCheckBox* box, const char* on, const char* off, const QString& reminder)
{
    if (!ReReadControls())
        return;
    // Each box sends only its own code, so unticking the SMS box sends SMSOFF and leaves the other
    // two boxes as they are.
    if (!box->isChecked()) {
        SendValue(ParamKey::WORKTYPE, QLatin1String(off));
        return;
    }
    // Example: ticking the ring box sends WORKTYPE RINGON and then shows kRingReminder. The data
    // box passes an empty reminder, so ticking it shows no notice.
    SendValue(ParamKey::WORKTYPE, QLatin1String(on));
    // A reminder only: the user phone and password are not looked at.
    if (!reminder.isEmpty())
        Notice(reminder);
}

void CWorkPage::OnRegEnableClicked()
{
    // Both packet switches share the base handler, each with its own edit, HEX box and key.
    OnPacketSwitch(m_ui->regEnable, m_ui->regData, m_ui->regHex, ParamKey::REGENABLE);
}

void CWorkPage::OnShutEnableClicked()
{
    OnPacketSwitch(m_ui->shutEnable, m_ui->shutData, m_ui->shutHex, ParamKey::SHUTENABLE);
}

void CWorkPage::OnHexClicked(const DataField& field)
{
    // The text is written at once with the marker of the box's new state; the text itself
    // is not converted: "H," only tells the device that it holds hex digits.
    if (ReReadControls())
        WritePayload(*KeyOf(field.edit), field.hex->isChecked(), field.edit->text());
}

void CWorkPage::OnFocusOut(QLineEdit* edit)
{
    if (!ReReadControls())
        return;
    const auto key = KeyOf(edit);
    // A text that is unbound or unchanged since it was remembered is not sent.
    if (!key || edit->text() == Remembered(edit))
        return;
    // Packet texts skip the range check. They are written with the HEX box's current state, as
    // OnHexClicked does.
    if (const DataField* field = FindDataField(edit)) {
        WritePayload(*key, field->hex->isChecked(), edit->text());
        return;
    }
    // An out-of-range number is not sent, and the edit is emptied rather than restored.
    if (!ParamCheck::InRange(*key, edit->text())) {
        Notice(kRangeNotice);
        edit->clear();
        return;
    }
    SendValue(*key, edit->text());
}

// ---------------------------------------------------------------------------------------
// Fill and collect

void CWorkPage::Fill(const FillStep& step)
{
    // Only the two work-mode operations are handled here. Texts, switches and HEX states go
    // through the base page's bindings.
    switch (step.op) {
    case FillOp::ClearTriggers: ClearTriggers(); break;
    case FillOp::WorkMode: SetWorkMode(step.number); break;
    default: CParamPage::Fill(step); break;
    }
}

void CWorkPage::Collect(ParamValues& values) const
{
    // The base collects first, and then the work entry is set from the list index and the three
    // ticks in the order data, SMS, ring.
    CParamPage::Collect(values);
    values.SetWork({m_ui->workMode->currentIndex(),
                    {m_ui->dataTrigger->isChecked(), m_ui->smsTrigger->isChecked(), m_ui->ringTrigger->isChecked()}});
}

void CWorkPage::OnSwitchFilled(ParamKey key, bool on)
{
    // Switches other than registration and log-off leave the page unchanged.
    if (key == ParamKey::REGENABLE) {
        m_ui->regData->setEnabled(on);
        m_ui->regHex->setEnabled(on);
    } else if (key == ParamKey::SHUTENABLE) {
        m_ui->shutData->setEnabled(on);
        m_ui->shutHex->setEnabled(on);
    }
}

void CWorkPage::ClearTriggers()
{
    m_ui->dataTrigger->setChecked(false);
    m_ui->smsTrigger->setChecked(false);
    m_ui->ringTrigger->setChecked(false);
}

// A triggered code ticks its own box but unticks none of the others, so a fill clears them with a
// separate ClearTriggers step. Example: code 2 (SMSON) selects the triggered entry, ticks the SMS
// box and shows the triggered rows. An unknown code changes nothing.
void CWorkPage::SetWorkMode(int code)
{
    switch (code) {
    case DeviceParams::WorkOnline:
        m_ui->workMode->setCurrentIndex(ModeOnline);
        ClearTriggers();
        ShowLayout(true);
        break;
    case DeviceParams::WorkData:
    case DeviceParams::WorkSms:
    case DeviceParams::WorkRing: {
        m_ui->workMode->setCurrentIndex(ModeTriggered);
        QCheckBox* box = code == DeviceParams::WorkData ? m_ui->dataTrigger
            : code == DeviceParams::WorkSms             ? m_ui->smsTrigger
                                                        : m_ui->ringTrigger;
        box->setChecked(true);
        ShowLayout(false);
        break;
    }
    // Standby clears the triggers but, like OnWorkModeChosen, does not touch the layout.
    case DeviceParams::WorkNone:
        m_ui->workMode->setCurrentIndex(ModeStandby);
        ClearTriggers();
        break;
    default: break;
    }
}
