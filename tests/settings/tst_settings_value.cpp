// The value of the parameters through the settings file: a read-back's value, exported and
// imported into a fresh value, gives back the same value and the same save-sequence lines.
#include "ExportSettings.h"
#include "Gbk.h"
#include "ImportSettings.h"
#include "ParamFill.h"
#include "ReadBackParser.h"
#include "SaveSequence.h"

#include <QTest>

namespace {

const QByteArray kFull
    = "+DUSER:13800000000\r\n+DPSWD:123456\r\n+BAUDRATE:115200\r\n+CHECKBIT:ODD\r\n+DATABIT:9\r\n"
      "+BREAKBIT:1.5\r\n+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:user\r\n"
      "+GPSWD:pw\r\n+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:dc.example.net\r\n"
      "+PCENTERPORT:8800\r\n+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n"
      "+SCENTERPROTOCOL:udp\r\n+WORKTYPE:DATAON,RINGON\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n"
      "+HEARTTIME:60\r\n+HEARTDATA:hb\r\n+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n"
      "+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";

QList<QByteArray> Lines(const ParamValues& values)
{
    QList<QByteArray> lines;
    for (const PacedLine& l : BuildSaveSequence(values))
        lines << l.line;
    return lines;
}

}  // namespace

class TestSettingsValue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readBackExportImportSave_data();
    void readBackExportImportSave();
};

void TestSettingsValue::readBackExportImportSave_data()
{
    QTest::addColumn<QByteArray>("readBack");
    // Keys set on the value after the read-back, as a page edit would: "KEY=text" ("KEY=H,"
    // with the HEX box off keeps the marker in the text).
    QTest::addColumn<QStringList>("edits");
    // Imported into a fresh value, or into the device's own value as apply does.
    QTest::addColumn<bool>("fresh");
    QTest::newRow("every key") << kFull << QStringList() << true;
    QTest::newRow("lists the device names no entry of, stand-by")
        << QByteArray("+BAUDRATE:14400\r\n+CHECKBIT:odd\r\n+DATABIT:8bit\r\n+BREAKBIT:1bit\r\n"
                      "+PCENTERPROTOCOL:SCTP\r\n+WORKTYPE:DATAON,NONE\r\n+READ:OK\r\n")
        << QStringList() << true;
    // "触发上线" alone names no source: the import leaves the mode list as it was.
    QTest::newRow("triggered without a source")
        << QByteArray("+WORKTYPE:ONLINE\r\n+READ:OK\r\n") << QStringList{QStringLiteral("WORKTYPE=triggered")} << false;
    QTest::newRow("texts over the page limits are emptied")
        << QByteArray("+DUSER:138000000001234\r\n+GNOD:abcdefghijklmnopq\r\n+ITVTIME:9999\r\n+READ:OK\r\n")
        << QStringList() << true;
    QTest::newRow("Chinese texts") << *Gbk::Encode(QStringLiteral("+GUSER:用户\r\n+DEVICE:H,设备\r\n+READ:OK\r\n"))
                                   << QStringList() << true;
    QTest::newRow("plain texts that begin with a marker")
        << kFull
        << QStringList{QStringLiteral("REGDATA=A,reg"), QStringLiteral("HEARTDATA=H,beat"),
                       QStringLiteral("DEVICE=A,H,id")}
        << true;
}

void TestSettingsValue::readBackExportImportSave()
{
    QFETCH(QByteArray, readBack);
    QFETCH(QStringList, edits);
    QFETCH(bool, fresh);
    ParamValues device;
    ParamFill fill(device);
    ReadBackParser::Run(readBack, fill);
    for (const QString& edit : edits) {
        const ParamKey key = *DeviceParams::FindByName(edit.section(QLatin1Char('='), 0, 0));
        const QString text = edit.section(QLatin1Char('='), 1);
        if (key == ParamKey::WORKTYPE) {
            device.SetWork({DeviceParams::ModeTriggered, {}});
        } else {
            device.SetText(key, text);
            device.SetHex(key, false);
        }
    }

    const SettingsExport::Built built = SettingsExport::Build(device, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)),
                                                              QStringLiteral("www.example.com"));
    QVERIFY(!built.unsavable);
    ParamValues restored = fresh ? ParamValues() : device;
    ParamFill importFill(restored);
    QVERIFY(ImportSettingsText(built.bytes, importFill));
    QCOMPARE(restored, device);
    QCOMPARE(Lines(restored), Lines(device));
    // A second pass changes nothing: the file is what the value is.
    QCOMPARE(
        SettingsExport::Build(restored, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QStringLiteral("www.example.com"))
            .bytes,
        built.bytes);
}

QTEST_GUILESS_MAIN(TestSettingsValue)
#include "tst_settings_value.moc"
