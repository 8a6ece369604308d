// The widget-free MemoryParamStore against the real pages: the same read-back or settings
// file gives the same 33 read-outs, so the command line's backup, save lines and
// comparisons match the window's.
#include "PageBench.h"

#include "ImportSettings.h"
#include "MemoryParamStore.h"
#include "ReadBackParser.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Encodes test text as GBK bytes, the form the read-back and settings-file rows are given in, so
// the Chinese rows pass through each reader's decoding.
QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

// A read-back with every key once plus the closing +READ:OK. The same bytes also seed both stores
// before an import, so an import row only changes what its file names.
const char* const kFullReadBack
    = "+DUSER:13800000000\r\n+DPSWD:123456\r\n+BAUDRATE:115200\r\n+CHECKBIT:ODD\r\n+DATABIT:9\r\n"
      "+BREAKBIT:1.5\r\n+DEBUG:ON\r\n+ITVTIME:50\r\n+MAXPACKET:255\r\n+GNOD:CMNET\r\n+GUSER:user\r\n"
      "+GPSWD:pw\r\n+PDNSIP:114.114.114.114\r\n+SDNSIP:8.8.8.8\r\n+PCENTERADDR:dc.example.net\r\n"
      "+PCENTERPORT:8800\r\n+PCENTERPROTOCOL:TCP\r\n+SCENTERADDR:up.example\r\n+SCENTERPORT:9000\r\n"
      "+SCENTERPROTOCOL:UDP\r\n+WORKTYPE:DATAON,RINGON\r\n+REGENABLE:ON\r\n+REGDATA:H,3132\r\n"
      "+HEARTTIME:60\r\n+HEARTDATA:hb\r\n+RECNTIME:30\r\n+RECNTMAX:0\r\n+IDLETIME:300\r\n"
      "+SHUTENABLE:OFF\r\n+SHUTDATA:H,FF\r\n+DEVSHOW:ON\r\n+DEVICE:dev01\r\n+SMSCOM:OFF\r\n+READ:OK\r\n";

// Pairs each table name with its read-out, so a failed comparison shows which key differs. Both
// stores are listed in the table's order.
QStringList ReadOuts(IParamStore& store)
{
    QStringList values;
    for (const ParamInfo& info : DeviceParams::Table())
        values << QLatin1String(info.name) + QLatin1Char('=') + store.ReadOut(info.key);
    return values;
}

}  // namespace

class TestMemoryParamStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readBackReadsOutAsThePages_data();
    void readBackReadsOutAsThePages();
    void importReadsOutAsThePages_data();
    void importReadsOutAsThePages();
    void deviceValues();
};

void TestMemoryParamStore::readBackReadsOutAsThePages_data()
{
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("every key") << QByteArray(kFullReadBack);
    // Only the closing line: each store keeps its empty start, and those starts must read out the
    // same.
    QTest::newRow("nothing") << QByteArray("+READ:OK\r\n");
    // Spellings outside the lists, such as a lower-case odd, 8bit for a data bit and an unknown
    // protocol, must be handled alike by both stores.
    QTest::newRow("values the lists do not know") << QByteArray(
        "+BAUDRATE:14400\r\n+CHECKBIT:odd\r\n+DATABIT:8bit\r\n+BREAKBIT:1bit\r\n+PCENTERPROTOCOL:SCTP\r\n+READ:OK\r\n");
    // Values beyond what the edits take: a 15-digit phone against 11 digits, a 7-digit password
    // against 6 and a 4-digit interval against 3.
    QTest::newRow("over the page limits")
        << ToGbk(QStringLiteral("+DUSER:138000000001234\r\n+DPSWD:1234567\r\n+GNOD:abcdefghijklmnopq\r\n+HEARTDATA:"
                                "0123456789012345678901234567890\r\n"
                                "+ITVTIME:9999\r\n+PCENTERADDR:%1\r\n+READ:OK\r\n")
                     .arg(QString(60, QLatin1Char('a'))));
    QTest::newRow("work types") << QByteArray("+WORKTYPE:ONLINE,NONE\r\n+READ:OK\r\n");
    // Work types with NONE among them, or joined by spaces, exercise the splitting of the trigger
    // list.
    QTest::newRow("triggered then none") << QByteArray("+WORKTYPE:DATAON,SMSON,NONE\r\n+READ:OK\r\n");
    QTest::newRow("three triggers") << QByteArray("+WORKTYPE:SMSON RINGON DATAON\r\n+REGDATA:A,x\r\n+READ:OK\r\n");
    QTest::newRow("DNS not an address") << QByteArray("+PDNSIP:abc\r\n+SDNSIP:1.2.3\r\n+READ:OK\r\n");
    QTest::newRow("Chinese text") << ToGbk(QStringLiteral("+GUSER:用户\r\n+DEVICE:H,设备\r\n+READ:OK\r\n"));
}

void TestMemoryParamStore::readBackReadsOutAsThePages()
{
    QFETCH(QByteArray, readBack);
    PageBench bench;
    MemoryParamStore memory;
    // The same bytes go through the same parser into both stores, and only the read-outs are
    // compared.
    ReadBackParser::Run(readBack, *bench.store);
    ReadBackParser::Run(readBack, memory);
    QCOMPARE(ReadOuts(memory), ReadOuts(*bench.store));
}

void TestMemoryParamStore::importReadsOutAsThePages_data()
{
    QTest::addColumn<QString>("file");
    // Each row appends its sections after this shared device section.
    const QString head = QStringLiteral("[设备信息]\r\nVENDOR=TOLVANE\r\n");
    QTest::newRow("a full file") << head
            + QStringLiteral("[用户界面配置]\r\n用户电话=13911112222\r\n用户密码=654321\r\n工作串口波特率="
                             "9600\r\n工作串口校验位=偶\r\n"
                             "工作串口数据位=8bit\r\n工作串口停止位=2bit\r\n调试信息输出=关\r\n数据包间隔时间="
                             "20\r\n数据包最大包长=128\r\n"
                             "[数据中心配置]\r\nGPRS接入点名称=UNINET\r\nGPRS接入用户名=u\r\nGPRS接入密码="
                             "p\r\n主DNS服务器IP地址=1.2.3.4\r\n"
                             "副DNS服务器IP地址=5.6.7.8\r\n主数据中心地址=10.1.1.1\r\n主数据中心端口号码="
                             "9001\r\n主数据中心传输协议=UDP\r\n"
                             "副数据中心地址=b.example\r\n副数据中心端口号码=9002\r\n副数据中心传输协议=TCP\r\n"
                             "[工作参数配置]\r\n工作方式=触发上线-短信唤醒-来电唤醒\r\n上线发送注册包功能="
                             "开\r\n自定义注册包内容=A,reg\r\n"
                             "心跳包发送间隔时间=120\r\n自定义心跳包内容=H,3132\r\n掉线重连间隔时间="
                             "10\r\n掉线重连最大次数=3\r\n空闲下线时间=60\r\n"
                             "下线发送注销包功能=开\r\n自定义注销包内容=bye\r\n"
                             "[扩展功能配置]\r\n数据包设备标识显示=关\r\n自定义本机设备标识="
                             "abcdefghijklmnop\r\n短信数据收发模式=开\r\n");
    // Values the pages do not accept (an unknown baud, ON where the switch takes its own words, a
    // non-number interval) and a single work type. Both stores must end up alike.
    QTest::newRow("values the pages pass over") << head
            + QStringLiteral("[用户界面配置]\r\n工作串口波特率=14400\r\n调试信息输出=ON\r\n数据包间隔时间=1a\r\n"
                             "[工作参数配置]\r\n工作方式=触发上线\r\n");
}

void TestMemoryParamStore::importReadsOutAsThePages()
{
    QFETCH(QString, file);
    // The directory and the file in it are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gprs.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file goes to disk as GBK bytes.
    f.write(ToGbk(file));
    f.close();

    // Both start from the same device, as the command line's file store does.
    PageBench bench;
    MemoryParamStore memory;
    ReadBackParser::Run(kFullReadBack, *bench.store);
    ReadBackParser::Run(kFullReadBack, memory);
    // Each import must report success, since equal read-outs after a failed import would prove
    // nothing.
    QVERIFY(ImportSettings(path, *bench.store).ok());
    QVERIFY(ImportSettings(path, memory).ok());
    QCOMPARE(ReadOuts(memory), ReadOuts(*bench.store));
}

void TestMemoryParamStore::deviceValues()
{
    MemoryParamStore memory;
    ReadBackParser::Run(kFullReadBack, memory);
    // A stored value comes back in the device's wording: the read-back DATABIT 9 as 9bit, and
    // WORKTYPE DATAON,RINGON as three entries with SMSOFF for the trigger not listed.
    QCOMPARE(memory.DeviceValues(ParamKey::CHECKBIT), QStringList{QStringLiteral("ODD")});
    QCOMPARE(memory.DeviceValues(ParamKey::DATABIT), QStringList{QStringLiteral("9bit")});
    QCOMPARE(memory.DeviceValues(ParamKey::DEBUG), QStringList{QStringLiteral("ON")});
    QCOMPARE(memory.DeviceValues(ParamKey::REGDATA), QStringList{QStringLiteral("H,3132")});
    QCOMPARE(memory.DeviceValues(ParamKey::WORKTYPE),
             (QStringList{QStringLiteral("DATAON"), QStringLiteral("SMSOFF"), QStringLiteral("RINGON")}));
    // A store that never read anything gives none for the data bit, matching the page's empty
    // start read-out.
    QCOMPARE(MemoryParamStore().DeviceValues(ParamKey::DATABIT), QStringList{QStringLiteral("none")});
}

QTEST_MAIN(TestMemoryParamStore)
#include "tst_pages_memorystore.moc"
