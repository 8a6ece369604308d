#pragma once
// Test bench for the parameter pages: the four pages on a tab control as the main window
// holds them, a recording host, recorded message boxes, and a small script language for
// user actions and fills, so a test table reads as "actions -> bytes on the line".
#include "BoxRecorder.h"
#include "CCenterPage.h"
#include "CExtendPage.h"
#include "CUserPage.h"
#include "CWorkPage.h"
#include "MsgBox.h"
#include "PageBinder.h"
#include "PageHost.h"
#include "ParamFill.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>
#include <array>

class QLineEdit;
class QTabWidget;

// Records SendCommand lines and WriteRaw bytes in order as one byte stream: what the
// device receives. With the port closed SendCommand drops the line and WriteRaw fails,
// showing the serial layer's text in a stop box as the real link does. Holds the value of
// the parameters the pages are bound to, as the main window does.
class FakePageHost : public IPageHost {
public:
    static const QString kClosedText;

    void SendCommand(const QByteArray& line) override;
    bool WriteRaw(const QByteArray& bytes) override;
    void SetStatusText(const QString& text) override { statusTexts << text; }
    ParamValues& Values() override { return values; }
    QString Imei() const override { return imei; }

    QByteArray wire;
    QStringList statusTexts;
    bool portClosed = false;
    QString imei;
    ParamValues values;
};

class PageBench {
public:
    PageBench();
    ~PageBench();

    // Shows the window with the given page current (0 user … 3 extend) and waits until the
    // window is active, so focus moves deliver focus events.
    bool Show(int page);
    // Runs the script; on a failed step or expectation returns false and sets error.
    bool Run(const QStringList& steps);
    QString error;

    // A fill of the value the pages are bound to, shown on the pages as the window shows a
    // read-back or an import: the fill's rules apply, then its steps reach the pages.
    template <typename Steps>
    void Fill(Steps steps)
    {
        ParamFill fill(host.values);
        steps(fill);
        binder->Show(fill.Steps());
    }
    // The collect before a read-out, and the parameter's text form as the export writes it.
    QString ReadOut(ParamKey key);

    FakePageHost host;
    BoxRecorder recorder;
    QWidget window;
    QTabWidget* tabs = nullptr;
    CUserPage* user = nullptr;
    CCenterPage* center = nullptr;
    CWorkPage* work = nullptr;
    CExtendPage* extend = nullptr;
    QLineEdit* elsewhere = nullptr;  // takes the focus when a step leaves an edit
    PageBinder* binder = nullptr;

    template <typename T>
    T* Find(const QString& name) const
    {
        return window.findChild<T*>(name);
    }

private:
    bool Step(const QString& step);
    bool Fail(const QString& what);
    QWidget* Widget(const QString& name);
    bool HiddenOnPage(QWidget* w) const;
};

// Selects a list entry as a user does: opens the list and picks the entry with Enter.
bool ChooseEntry(class QComboBox* combo, int index);
