/*
 * Test fixture that opens the real main window against the slave side of a pseudo-terminal, with
 * the test acting as the device on the other side through device. The port variable is exported
 * before the window is built, and the helpers find children by object name and click them as a
 * user would.
 */
#pragma once
// The real main window on one end of a pseudo-terminal, the test playing the device on the
// other, and every message box recorded and answered by the test.
#include "BoxRecorder.h"
#include "CConfigMainDlg.h"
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
#include <memory>

struct WindowFixture {
    PtyDevice device;
    BoxRecorder boxes;
    // Declared after device and boxes, so it is destroyed first and the window goes away while the
    // pseudo-terminal and recorder still exist.
    std::unique_ptr<CConfigMainDlg> dlg;

    explicit WindowFixture(WindowTiming timing = {})
    {
        qputenv("WIRECFG_COM1", device.SlavePath().toLocal8Bit());
        dlg = std::make_unique<CConfigMainDlg>(nullptr, timing);
        dlg->show();
    }

    template <typename T = QWidget>
    T* Find(const char* name) const
    {
        return dlg->findChild<T*>(QLatin1String(name));
    }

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
