// The pages take their field facts from the parameter table at run time: every row below is
// made from DeviceParams, so a limit, a largest value, a list or a key changed there is what
// the pages enforce and send, with no page touched.
#include "PageBench.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

const QString kLengthNotice = QStringLiteral("!输入超出规定长度，请重新输入！");
const QString kRangeNotice = QStringLiteral("!输入超出规定范围，请重新输入！");

int PageOf(ParamSection section)
{
    return static_cast<int>(section);  // the tabs are in section order
}

// The two centers share one address edit and one port edit, entered under the primary key.
ParamKey EditKey(ParamKey key)
{
    if (key == ParamKey::SCENTERADDR)
        return ParamKey::PCENTERADDR;
    if (key == ParamKey::SCENTERPORT)
        return ParamKey::PCENTERPORT;
    return key;
}

template <typename T>
T* ControlOf(PageBench& bench, ParamKey key)
{
    for (T* control : bench.window.findChildren<T*>())
        if (control->property("paramKey").toString() == QLatin1String(DeviceParams::Info(key).name))
            return control;
    return nullptr;
}

// Puts the page in the state where the edit of key is shown and acts on key.
void Prepare(PageBench& bench, ParamKey key)
{
    bench.center->SetCenterChoice(key == ParamKey::SCENTERADDR || key == ParamKey::SCENTERPORT ? QStringLiteral("2")
                                                                                               : QStringLiteral("1"));
    bench.Fill([key](ParamFill& f) {
        if (key == ParamKey::IDLETIME || key == ParamKey::SHUTDATA)
            f.WorkMode(DeviceParams::WorkData);  // the triggered layout
        for (ParamKey packetSwitch : {ParamKey::REGENABLE, ParamKey::SHUTENABLE, ParamKey::DEVSHOW})
            f.Switch(packetSwitch, true);  // the packet edits are enabled
    });
}

}  // namespace

class TestPagesFromParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void edits_data();
    void edits();
    void lists_data();
    void lists();
};

void TestPagesFromParams::edits_data()
{
    QTest::addColumn<int>("key");
    for (const ParamInfo& info : DeviceParams::Table())
        if (info.maxBytes >= 0)
            QTest::newRow(info.name) << static_cast<int>(info.key);
}

void TestPagesFromParams::edits()
{
    QFETCH(int, key);
    const ParamKey k = static_cast<ParamKey>(key);
    const ParamInfo& info = DeviceParams::Info(k);
    PageBench bench;
    QVERIFY(bench.Show(PageOf(info.section)));
    Prepare(bench, k);
    auto* edit = ControlOf<QLineEdit>(bench, EditKey(k));
    QVERIFY2(edit, info.name);
    const QString name = edit->objectName();

    // Typing stops at the byte limit; letters get in only where the table allows them.
    QVERIFY2(bench.Run({"focus " + name, "erase", "type a" + QString(info.maxBytes + 1, QLatin1Char('1'))}),
             qPrintable(bench.error));
    const QString digits(info.maxBytes, QLatin1Char('1'));
    const bool digitsOnly = info.input & InputDigits;
    QCOMPARE(edit->text(), digitsOnly ? digits : (QStringLiteral("a") + digits).left(info.maxBytes));

    // The key of the command line; a value above the largest is refused with the range notice.
    QVERIFY2(bench.Run({"erase", "type 1", "leave"}), qPrintable(bench.error));
    QCOMPARE(bench.host.wire, "QK+" + QByteArray(info.name) + "=1\r\n");
    if (info.maxValue >= 0) {
        bench.host.wire.clear();
        QVERIFY2(bench.Run({"focus " + name, "erase", "type " + QString::number(info.maxValue + 1), "leave"}),
                 qPrintable(bench.error));
        QCOMPARE(bench.host.wire, QByteArray());
        QCOMPARE(bench.recorder.boxes, QStringList{kRangeNotice});
        bench.recorder.boxes.clear();
    }

    // A fill one byte over the limit: the over-length rule where the table asks for it.
    if (k != EditKey(k))
        return;  // the secondary center's texts reach the edit only when chosen
    bench.Fill([&](ParamFill& f) { f.Text(k, QString(info.maxBytes + 1, QLatin1Char('2'))); });
    if (info.input & InputLengthRule) {
        QCOMPARE(bench.recorder.boxes, QStringList{kLengthNotice});
        QCOMPARE(edit->text(), QString());
    } else {
        QCOMPARE(bench.recorder.boxes, QStringList());
        QCOMPARE(edit->text(), QString(info.maxBytes + 1, QLatin1Char('2')));
    }
}

void TestPagesFromParams::lists_data()
{
    QTest::addColumn<int>("key");
    for (const ParamInfo& info : DeviceParams::Table())
        if (info.choice && EditKey(info.key) == info.key && info.key != ParamKey::SCENTERPROTOCOL)
            QTest::newRow(info.name) << static_cast<int>(info.key);
}

void TestPagesFromParams::lists()
{
    QFETCH(int, key);
    const ParamKey k = static_cast<ParamKey>(key);
    const ParamInfo& info = DeviceParams::Info(k);
    PageBench bench;
    QVERIFY(bench.Show(PageOf(info.section)));
    Prepare(bench, k);
    auto* combo = ControlOf<QComboBox>(bench, k);
    QVERIFY2(combo, info.name);

    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    QCOMPARE(entries, info.choice->shown);
    QByteArray expected;
    for (int i = 0; i < combo->count(); ++i) {
        QVERIFY(ChooseEntry(combo, i));
        expected += "QK+" + QByteArray(info.name) + '=' + info.choice->written[i].toLatin1() + "\r\n";
    }
    QCOMPARE(bench.host.wire, expected);
}

QTEST_MAIN(TestPagesFromParams)
#include "tst_pages_params.moc"
