/*
 * Drives the four parameter pages as a user would and checks their state, recording what they send
 * to the device. The constructor puts the pages on a tab control inside one window, with a spare
 * edit below it. The pages are bound through a PageBinder to the fake host's parameter values. Run
 * hands each script line to Step. Step splits the line into an operation, a control or key name
 * and an argument, then acts on the window, fills the bound value, changes the fake host, or
 * compares a control or value and records a failure text in error. Show should succeed before
 * focus steps, since focus moves deliver focus events only in an active window.
 */
#include "PageBench.h"

#include "DeviceParams.h"
#include "SettingsText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

// The text WriteRaw shows in a stop box while the port is closed.
const QString FakePageHost::kClosedText = QStringLiteral("Port not open");

void FakePageHost::SendCommand(const QByteArray& line)
{
    // A line sent while the port is closed is dropped silently, with no box and no result, unlike
    // WriteRaw.
    if (!portClosed)
        wire += line;
}

bool FakePageHost::WriteRaw(const QByteArray& bytes)
{
    // A closed port both shows the error box and reports failure, and nothing reaches the wire, so
    // a test sees the box and an unchanged byte stream.
    if (portClosed) {
        MsgBox::Error(nullptr, kClosedText);
        return false;
    }
    // Raw bytes join the same buffer as command lines, so the order of a mixed exchange is kept.
    wire += bytes;
    return true;
}

PageBench::PageBench()
{
    auto* layout = new QVBoxLayout(&window);
    tabs = new QTabWidget(&window);
    // Each page gets the fake host, so whatever it sends lands in host.wire and the values it
    // works on are host.values.
    user = new CUserPage(host, tabs);
    center = new CCenterPage(host, tabs);
    work = new CWorkPage(host, tabs);
    extend = new CExtendPage(host, tabs);
    // The tab order fixes the indices Show takes (0 user, 1 center, 2 work, 3 extend), and
    // HiddenOnPage walks the same tabs.
    tabs->addTab(user, QStringLiteral("用户界面配置"));
    tabs->addTab(center, QStringLiteral("数据中心配置"));
    tabs->addTab(work, QStringLiteral("工作参数配置"));
    tabs->addTab(extend, QStringLiteral("扩展功能配置"));
    layout->addWidget(tabs);
    // An edit outside the pages: moving the focus here is how a step leaves a page's edit, so that
    // edit's focus-out takes place.
    elsewhere = new QLineEdit(&window);
    elsewhere->setObjectName(QStringLiteral("elsewhere"));
    layout->addWidget(elsewhere);
    // The binder takes the pages by reference, so it is built only once all four exist.
    binder = new PageBinder(*user, *center, *work, *extend);
    window.resize(640, 480);
}

// The destructor body runs before the members are destroyed, so the binder goes while the window
// and the pages it refers to still exist.
PageBench::~PageBench() { delete binder; }

QString PageBench::ReadOut(ParamKey key)
{
    // Collecting first copies what the pages currently show into host.values, so the read-out
    // reflects text typed since the last fill, not only what was filled.
    binder->Collect(host.values);
    return SettingsText::Of(host.values, key);
}

bool PageBench::Show(int page)
{
    // The tab is chosen before the window is shown, so the page under test is the visible one when
    // the window appears.
    tabs->setCurrentIndex(page);
    window.show();
    window.activateWindow();
    // On a timeout Show returns false without setting error, so callers check the result.
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    // The focus starts on the spare edit, so the first focus step on a page control is a real
    // focus change; the result confirms that the window accepts focus.
    elsewhere->setFocus(Qt::OtherFocusReason);
    return elsewhere->hasFocus();
}

bool PageBench::Fail(const QString& what)
{
    // Fail always returns false, so a check can end in "condition || Fail(...)" and yield the
    // step's result directly.
    error = what;
    return false;
}

QWidget* PageBench::Widget(const QString& name)
{
    // "dnsAddress/field2": a part of a composite control.
    const QStringList path = name.split(QLatin1Char('/'));
    // Each name after a slash is searched under the widget found for the previous one, and a
    // missing level gives null: "dnsAddress/field3" finds dnsAddress under window, then field3
    // under it.
    QWidget* w = window.findChild<QWidget*>(path[0]);
    for (int i = 1; w && i < path.size(); ++i)
        w = w->findChild<QWidget*>(path[i]);
    return w;
}

bool PageBench::HiddenOnPage(QWidget* w) const
{
    // Hidden as the user sees the page: the control itself or a part of the page holding it
    // (a layout's container) is hidden, whichever tab is current.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(w))
            return !w->isVisibleTo(tabs->widget(i));
    // A control on none of the tabs, such as the spare edit, falls back to its own hidden flag.
    return w->isHidden();
}

bool PageBench::Run(const QStringList& steps)
{
    // Stops at the first failing step and leaves that step's error text; later steps do not run.
    for (const QString& step : steps)
        if (!Step(step))
            return false;
    return true;
}

// Fails when the popup does not open, stays open after Enter, or ends on another entry than the
// one asked for.
bool ChooseEntry(QComboBox* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!view->isVisible())
        return false;
    // This moves only the popup's highlight; the combo takes the entry when Return accepts it, as
    // a user's pick does.
    view->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    return !view->isVisible() && combo->currentIndex() == index;
}

bool PageBench::Step(const QString& step)
{
    // Splits on single spaces: "text dnsAddress/field3 4" gives op "text", name
    // "dnsAddress/field3" and arg "4". The arg keeps any further spaces and is empty for "text
    // centerAddress ", which expects an empty edit.
    const QString op = step.section(QLatin1Char(' '), 0, 0);
    const QString rest = step.section(QLatin1Char(' '), 1);
    const QString name = rest.section(QLatin1Char(' '), 0, 0);
    const QString arg = rest.section(QLatin1Char(' '), 1);
    // Both lookups run only when an operation calls them, and each call repeats the search by
    // name.
    auto key = [&]() { return DeviceParams::FindByName(name); };
    auto widget = [&]() -> QWidget* { return Widget(name); };
    const QString where = QStringLiteral("step \"%1\": ").arg(step);

    // A real message box leaves the window inactive on the offscreen platform; the window
    // is activated again, as the window system does when the box closes.
    auto activate = [this]() {
        if (window.isActiveWindow())
            return true;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    };
    // The window is activated both before and after setFocus, because a box shown in reaction to
    // the focus change leaves it inactive.
    if (op == QLatin1String("focus") || op == QLatin1String("tryFocus")) {
        QWidget* w = widget();
        if (!w)
            return Fail(where + QStringLiteral("no such control"));
        if (!activate())
            return Fail(where + QStringLiteral("window not active"));
        // A mouse reason gives the same focus reason that a click on the control would.
        w->setFocus(Qt::MouseFocusReason);
        if (!activate())
            return Fail(where + QStringLiteral("window not active"));
        // tryFocus: the page may send the focus on at once.
        return op == QLatin1String("tryFocus") || w->hasFocus()
            || Fail(where + QStringLiteral("did not take the focus"));
    }
    if (op == QLatin1String("type")) {
        // Key by key to whatever has the focus then, as a control may hand the focus on.
        for (QChar c : rest) {
            // The focus widget is read again for each character, so after a page moves the focus,
            // later characters go to the new control.
            QWidget* w = QApplication::focusWidget();
            if (!w)
                return Fail(where + QStringLiteral("nothing has the focus"));
            // ASCII characters go through keyClick, which maps them to a key code; all other
            // characters are sent with an unknown key and the character as the event text.
            if (c.unicode() < 0x80)
                QTest::keyClick(w, c.toLatin1());
            else  // a character no key of a Latin keyboard makes, as an input method gives it
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        return true;
    }
    if (op == QLatin1String("erase")) {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!edit)
            return Fail(where + QStringLiteral("no edit has the focus"));
        // Selecting all and then pressing one Backspace empties the edit with a single key event
        // instead of one per character.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        return true;
    }
    if (op == QLatin1String("backspace")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        return true;
    }
    if (op == QLatin1String("enter")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return true;
    }
    if (op == QLatin1String("leave")) {
        if (!activate())
            return Fail(where + QStringLiteral("window not active"));
        // The same activation round is used as for focus, since leaving an edit can show a box.
        elsewhere->setFocus(Qt::MouseFocusReason);
        if (!activate())
            return Fail(where + QStringLiteral("window not active"));
        return elsewhere->hasFocus() || Fail(where + QStringLiteral("focus did not move"));
    }
    if (op == QLatin1String("choose")) {
        auto* combo = qobject_cast<QComboBox*>(widget());
        if (!combo)
            return Fail(where + QStringLiteral("no such list"));
        // An argument that is not a number converts to 0, which chooses the first entry.
        return ChooseEntry(combo, arg.toInt()) || Fail(where + QStringLiteral("entry not chosen"));
    }
    if (op == QLatin1String("click")) {
        QWidget* w = widget();
        if (!w)
            return Fail(where + QStringLiteral("no such control"));
        // Clicks 6 pixels in from the left edge at mid-height.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        return true;
    }
    if (op == QLatin1String("fill") || op == QLatin1String("fillDns") || op == QLatin1String("fillIndex")
        || op == QLatin1String("fillSwitch") || op == QLatin1String("fillHex")) {
        // The name here is a parameter name such as SCENTERADDR, not a control name.
        if (!key())
            return Fail(where + QStringLiteral("no such key"));
        const ParamKey k = *key();
        // The op string selects the ParamFill call; fillSwitch and fillHex read any non-zero
        // number as true. Fill applies the rules to the bound values, then shows the resulting
        // steps on the pages.
        Fill([&](ParamFill& f) {
            if (op == QLatin1String("fill"))
                f.Text(k, arg);
            else if (op == QLatin1String("fillDns"))
                f.Dns(k, arg);
            else if (op == QLatin1String("fillIndex"))
                f.Index(k, arg.toInt());
            else if (op == QLatin1String("fillSwitch"))
                f.Switch(k, arg.toInt() != 0);
            else
                f.Hex(k, arg.toInt() != 0);
        });
        return true;
    }
    if (op == QLatin1String("clearTriggers")) {
        Fill([](ParamFill& f) { f.ClearTriggers(); });
        return true;
    }
    // This step and centerChoice name no key, so they take the whole rest of the line as their
    // argument.
    if (op == QLatin1String("workMode")) {
        Fill([&](ParamFill& f) { f.WorkMode(rest.toInt()); });
        return true;
    }
    if (op == QLatin1String("centerChoice")) {
        Fill([&](ParamFill& f) { f.CenterChoice(rest); });
        return true;
    }
    if (op == QLatin1String("answerNo")) {
        // Sets the answer the recorder gives to the boxes that follow.
        recorder.answer = false;
        return true;
    }
    if (op == QLatin1String("closePort")) {
        // From here on SendCommand drops lines and WriteRaw fails with a box.
        host.portClosed = true;
        return true;
    }
    if (op == QLatin1String("imei")) {
        // The whole rest of the step, spaces included, becomes the host's IMEI text.
        host.imei = rest;
        return true;
    }
    if (op == QLatin1String("clearWire")) {
        // Lets a script check only what the later steps send.
        host.wire.clear();
        return true;
    }

    // Expectations.
    if (op == QLatin1String("text")) {
        auto* edit = qobject_cast<QLineEdit*>(widget());
        if (!edit)
            return Fail(where + QStringLiteral("no such edit"));
        // On a mismatch the error quotes the edit's actual text.
        return edit->text() == arg || Fail(where + QStringLiteral("text is \"%1\"").arg(edit->text()));
    }
    if (op == QLatin1String("checked")) {
        auto* box = qobject_cast<QCheckBox*>(widget());
        if (!box)
            return Fail(where + QStringLiteral("no such box"));
        return box->isChecked() == (arg.toInt() != 0) || Fail(where + QStringLiteral("box state differs"));
    }
    if (op == QLatin1String("index")) {
        auto* combo = qobject_cast<QComboBox*>(widget());
        if (!combo)
            return Fail(where + QStringLiteral("no such list"));
        return combo->currentIndex() == arg.toInt()
            || Fail(where + QStringLiteral("index is %1").arg(combo->currentIndex()));
    }
    if (op == QLatin1String("hidden")) {
        QWidget* w = widget();
        if (!w)
            return Fail(where + QStringLiteral("no such control"));
        // HiddenOnPage judges within the control's own tab, so the result does not depend on which
        // tab is current.
        return HiddenOnPage(w) == (arg.toInt() != 0) || Fail(where + QStringLiteral("visibility differs"));
    }
    if (op == QLatin1String("enabled")) {
        QWidget* w = widget();
        if (!w)
            return Fail(where + QStringLiteral("no such control"));
        return w->isEnabled() == (arg.toInt() != 0) || Fail(where + QStringLiteral("enabled state differs"));
    }
    if (op == QLatin1String("focused")) {
        QWidget* w = widget();
        // A missing control fails with the same text as a focus that lies elsewhere.
        return (w && w->hasFocus()) || Fail(where + QStringLiteral("focus is elsewhere"));
    }
    if (op == QLatin1String("centerText")) {
        if (!key())
            return Fail(where + QStringLiteral("no such key"));
        // Reads the bound value directly without collecting first, so it shows what a fill stored
        // for keys the pages keep no edit for.
        return host.values.Text(*key()) == arg
            || Fail(where + QStringLiteral("center text is \"%1\"").arg(host.values.Text(*key())));
    }
    if (op == QLatin1String("readOut")) {
        if (!key())
            return Fail(where + QStringLiteral("no such key"));
        // ReadOut collects from the pages first, so this checks what the pages hold after the
        // steps so far.
        const QString value = ReadOut(*key());
        return value == arg || Fail(where + QStringLiteral("read-out is \"%1\"").arg(value));
    }
    // Any other operation fails the script, so a misspelt step is never skipped.
    return Fail(where + QStringLiteral("unknown step"));
}
