#pragma once
// What the four parameter pages share: binding their forms' controls to the parameter
// table and through it to the value of the parameters (showing a fill's steps, collecting
// the controls), the focus notices of their edits, the remembered texts, the limit check of
// a re-read, and writing command lines through the main window.
#include "DeviceParams.h"
#include "ParamFill.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class IPageHost;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

class CParamPage : public QWidget {
    Q_OBJECT
public:
    // The notices a page shows (caption "提示信息", exclamation icon).
    static const QString kRangeNotice;  // "输入超出规定范围，请重新输入！"
    static const QString kLengthNotice;  // "输入超出规定长度，请重新输入！"
    // Shown by a re-read that meets an edit holding more than its limit; %1 is the limit.
    static const QString kLimitNotice;

    // Shows one step of a fill (a read-back or an import) of a parameter the page holds, as
    // its fill operation: a text in its edit (and the length notice when the over-length
    // rule emptied it), a list's entry, a switch or a HEX box. Sends nothing.
    virtual void Fill(const FillStep& step);
    // Writes what the page's controls hold into values, in device form (the collect before
    // a read-out). The center and DNS texts are the value's own and are not collected.
    virtual void Collect(ParamValues& values) const;

protected:
    CParamPage(IPageHost& host, QWidget* parent);

    // The pages' controls come from their forms; these give them what the parameter table
    // and the page's behaviour add.
    //
    // The edit of a parameter: its byte limit (GBK bytes), digits rule and over-length rule
    // are the parameter table's for key, so a change there reaches the page. Its focus
    // notices reach OnFocusIn/OnFocusOut, a re-read checks it against the limit, and it is
    // entered in the page's table of controls under key.
    void BindEdit(ParamKey key, QLineEdit* edit);
    // The list of a parameter: its entries are the list's shown forms from the parameter
    // table, each holding the device form it writes as item data; entered under key.
    void BindCombo(ParamKey key, QComboBox* combo);
    // The check box of a switch, and the HEX box of a payload, entered under key.
    void BindSwitch(ParamKey key, QCheckBox* box);
    void BindHex(ParamKey key, QCheckBox* box);
    // A list whose entries the form holds: it starts without a selection and takes the
    // wheel only while it has the focus.
    void WatchList(QComboBox* combo);
    // A secret's edit (masked by its form) and the toggle that shows its text.
    void BindShowToggle(QLineEdit* edit, QToolButton* toggle);
    // Gives the notes beside the controls (labels with the "hint" property) their smaller
    // grey look, taken from the font and palette the page has.
    void StyleHints();

    // The device form the list of key writes for entry index: the entry's item data, or the
    // table's fallback for an index outside the list.
    QString WrittenValue(QComboBox* combo, int index) const;
    // The parameter an edit, list or switch was entered under, if any.
    std::optional<ParamKey> KeyOf(const QObject* control) const;
    // The control entered under key (not a HEX box), if any.
    QWidget* ControlOf(ParamKey key) const;
    // A switch was filled: a page enables what belongs to it.
    virtual void OnSwitchFilled(ParamKey key, bool on);

    // Input focus gained / lost by one of the page's edits, as the user moves it. Focus
    // that leaves or returns with the whole window (another window, a message box, a popup)
    // is no notice: the user has not left the edit.
    virtual void OnFocusIn(QLineEdit* edit);
    virtual void OnFocusOut(QLineEdit* edit) = 0;
    // Stores the edit's current text as its remembered value.
    virtual void Remember(QLineEdit* edit);
    QString Remembered(QLineEdit* edit) const { return m_remembered.value(edit); }
    void ForgetRemembered(QLineEdit* edit) { m_remembered.remove(edit); }

    // The limit check of a re-read: false when an edit holds more bytes than its limit
    // (only a fill can put such a text there); the notice is shown, the focus moves to
    // that edit and the caller's handler ends.
    bool ReReadControls();
    // A switch that enables its packet edit and HEX box: after a re-read, enables both with
    // the box and sends "ON" or "OFF" for key.
    void OnPacketSwitch(QCheckBox* box, QLineEdit* edit, QCheckBox* hex, ParamKey key);

    // "QK+" key "=" value "\r\n" through SendCommand. A value that cannot travel on one line
    // (CR, LF, no GBK form; only a fill can bring one) is not sent.
    void SendValue(ParamKey key, const QString& value);
    void SendLine(const QByteArray& line);
    // A payload line in three pieces: head through SendCommand, the text's GBK bytes through
    // the serial link's Write, "\r\n" through SendCommand. False when the Write failed (the
    // host has shown the serial layer's text); the line end is then not written.
    bool WritePayload(ParamKey key, bool hex, const QString& text);

    // Over-length rule of the edit of key: a text over its limit brings up the length notice
    // and the edit is emptied. Runs on every text change (a fill's text has passed the same
    // rule already; the center page's secondary texts meet it here).
    void EnforceLength(QLineEdit* edit, ParamKey key);
    void Notice(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

    IPageHost& m_host;

private:
    // The page's table of controls: each parameter control with the key whose facts it takes.
    enum class Role { Value, Hex };
    struct Bound {
        QWidget* control;
        ParamKey key;
        Role role;
    };
    QList<Bound> m_bound;
    QHash<QLineEdit*, QString> m_remembered;
    QLineEdit* m_entered = nullptr;  // the edit the user is in (its focus-in was handled)
    bool m_movingFocus = false;
};
