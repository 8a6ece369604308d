#pragma once
// The real main window on one end of a pseudo-terminal, the test playing the device on the
// other, and every message box recorded and answered by the test.
#include "CConfigMainDlg.h"
#include "MsgBox.h"
#include "PtyDevice.h"
#include "SerialLink.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

struct BoxLog {
    QList<MsgBox::Request> shown;
    std::deque<bool> answers;                           // answers to give, Yes when empty
    std::function<void(const MsgBox::Request&)> whileOpen;  // runs while a box is "open"

    void Install()
    {
        MsgBox::SetHandler([this](const MsgBox::Request& r) {
            shown << r;
            if (whileOpen) {
                auto f = std::move(whileOpen);
                whileOpen = nullptr;
                f(r);
            }
            if (answers.empty())
                return true;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const auto& r : shown)
            t << r.text;
        return t;
    }
};

struct WindowFixture {
    PtyDevice device;
    BoxLog boxes;
    std::unique_ptr<CConfigMainDlg> dlg;

    explicit WindowFixture(WindowTiming timing = {})
    {
        qputenv("WIRECFG_COM1", device.SlavePath().toLocal8Bit());
        boxes.Install();
        dlg = std::make_unique<CConfigMainDlg>(nullptr, timing);
        dlg->show();
    }
    ~WindowFixture() { MsgBox::SetHandler(nullptr); }

    template <typename T = QWidget>
    T* Find(const char* name) const { return dlg->findChild<T*>(QLatin1String(name)); }

    void Click(const char* button) const
    {
        auto* b = Find<QAbstractButton>(button);
        QVERIFY2(b, button);
        QVERIFY2(b->isEnabled(), button);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    bool OpenPort()
    {
        QTest::mouseClick(Find<QPushButton>("openButton"), Qt::LeftButton);
        return dlg->Link().IsOpen();
    }

    void ClickTab(int index) const
    {
        auto* bar = Find<QTabWidget>("tabs")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }

    QString Status() const { return Find<QLineEdit>("statusLine")->text(); }
    int CurrentTab() const { return Find<QTabWidget>("tabs")->currentIndex(); }
};
