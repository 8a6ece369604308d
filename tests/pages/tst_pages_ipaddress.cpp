// The IP-address control: four 0-255 fields, change notices from the user only.
#include "IpAddressEdit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Each test gets a new window holding one IpAddressEdit. The window is shown and active so that
// key clicks reach the focused field.
class TestIpAddressEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void blankAndValues();
    void setAddressReportsNothing();
    void typing_data();
    void typing();
    void backspaceMovesBack();

private:
    QWidget* m_window = nullptr;
    IpAddressEdit* m_edit = nullptr;
};

void TestIpAddressEdit::init()
{
    m_window = new QWidget;
    m_edit = new IpAddressEdit(m_window);
    m_window->show();
    m_window->activateWindow();
    // Key clicks go to the focus widget, so an inactive window would leave the typing rows with
    // nothing to type into.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// Deleting the window also deletes the edit it parents, and init makes both anew before the next
// test.
void TestIpAddressEdit::cleanup() { delete m_window; }

void TestIpAddressEdit::blankAndValues()
{
    QVERIFY(m_edit->IsBlank());
    QCOMPARE(m_edit->Values(), (std::array<int, 4>{0, 0, 0, 0}));
    m_edit->Field(2)->setText(QStringLiteral("7"));
    QVERIFY(!m_edit->IsBlank());
    QCOMPARE(m_edit->Values(), (std::array<int, 4>{0, 0, 7, 0}));
    m_edit->Clear();
    QVERIFY(m_edit->IsBlank());
}

void TestIpAddressEdit::setAddressReportsNothing()
{
    QSignalSpy spy(m_edit, &IpAddressEdit::FieldChanged);
    // Out-of-range parts come back wrapped to a byte: 300 - 256 = 44 and -1 + 256 = 255. No notice
    // is counted, since no user typed.
    m_edit->SetAddress({192, 168, 300, -1});
    QCOMPARE(m_edit->Values(), (std::array<int, 4>{192, 168, 44, 255}));
    QCOMPARE(spy.count(), 0);
}

void TestIpAddressEdit::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("address");  // the four field texts joined by "."
    QTest::addColumn<int>("notices");

    // Eight keys give eight notices. 192 and 168 each fill a field and move on, then 0 and 1 go
    // into the third field.
    QTest::newRow("three digits move on") << "19216801"
                                          << "192.168.01." << 8;
    // The dots only move the focus and give no notice, so eight keys give five notices.
    QTest::newRow("dot moves on") << "10.1.2.3"
                                  << "10.1.2.3" << 5;
    // 2 and 5 are taken. A 6 would make 256, so it is refused and gives no notice.
    QTest::newRow("above 255 refused") << "256"
                                       << "25..." << 2;
    QTest::newRow("letters refused") << "1a2"
                                     << "12..." << 2;
    // The dot in the empty first field moves nothing, so the 5 lands in that field too.
    QTest::newRow("dot in an empty field stays") << ".5"
                                                 << "5..." << 1;
}

void TestIpAddressEdit::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, address);
    QFETCH(int, notices);
    QSignalSpy spy(m_edit, &IpAddressEdit::FieldChanged);
    m_edit->Field(0)->setFocus(Qt::MouseFocusReason);
    QVERIFY(m_edit->Field(0)->hasFocus());
    for (QChar c : keys)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << m_edit->Field(i)->text();
    QCOMPARE(texts.join(QLatin1Char('.')), address);
    QCOMPARE(spy.count(), notices);
}

void TestIpAddressEdit::backspaceMovesBack()
{
    m_edit->SetAddress({1, 2, 3, 4});
    m_edit->Field(1)->setFocus(Qt::MouseFocusReason);
    // With the cursor at the start, Backspace leaves the field for the one before it. There,
    // Backspace deletes the 1 that SetAddress put in.
    m_edit->Field(1)->setCursorPosition(0);
    QTest::keyClick(m_edit->Field(1), Qt::Key_Backspace);
    QVERIFY(m_edit->Field(0)->hasFocus());
    QTest::keyClick(m_edit->Field(0), Qt::Key_Backspace);
    QCOMPARE(m_edit->Field(0)->text(), QString());
}

QTEST_MAIN(TestIpAddressEdit)
#include "tst_pages_ipaddress.moc"
