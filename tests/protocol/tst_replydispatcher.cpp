// The reply dispatcher: a table of reply batches and the typed events each gives, the lines it
// sends in reply, the login state after it, and what the window shows for those events (the
// texts of SessionTexts).
#include "RecordingTarget.h"
#include "ReplyDispatcher.h"

#include <QTest>

// LoginState and StatusLabel serve as data-table columns, which requires them to be registered as
// metatypes.
Q_DECLARE_METATYPE(LoginState)
Q_DECLARE_METATYPE(StatusLabel)

namespace {
// The notices are compared as exact strings, so each of these must match the text the dispatcher
// shows.
const QString kErrorNotice = QStringLiteral("操作错误，请检查输入！");
const QString kFailNotice = QStringLiteral("网络连接测试失败，请检查配置参数或网络情况稍候再试！");
const QString kPassNotice = QStringLiteral("网络连接测试成功，请检查服务器端数据，使用当前参数请保存重启！");
}  // namespace

class TestReplyDispatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batch_data();
    void batch();
    void statusLabels_data();
    void statusLabels();
    void loginOutClearsLabels();
    void readOkRunsParserAndSkipsLaterSteps();
    void statusNgEndsPass();
    void errorNoticeOncePerRun();
    void nestedPassHandlesOnlyItsOwnBatch();
};

void TestReplyDispatcher::batch_data()
{
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<QStringList>("events");
    // before is written into the target's login state ahead of the pass; after is read back from
    // it once the pass ends.
    QTest::addColumn<LoginState>("before");
    QTest::addColumn<QString>("status");  // status line after the pass ("" = untouched)
    QTest::addColumn<QStringList>("notices");
    // Holds every byte the dispatcher writes back during the pass; an empty value means no reply
    // was sent.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<LoginState>("after");

    const auto out = LoginState::LoggedOut;
    const auto wait = LoginState::AwaitingLogin;
    const auto in = LoginState::LoggedIn;
    // Status text after a successful login, shared by both login-ok rows.
    const QString loginOk = QStringLiteral("登录配置模式成功！读取数据，请稍候...");

    // LOGIN IN moves LoggedOut to AwaitingLogin and sends nothing.
    QTest::newRow("login in") << QByteArray("+LOGIN IN\r\n") << QStringList{QStringLiteral("ConfigModeAnnounced")}
                              << out << QStringLiteral("设备进入配置模式，请登录！") << QStringList() << QByteArray()
                              << wait;
    // When two lines in one batch both set the status, the later line's text is what stays.
    QTest::newRow("login in then out") << QByteArray("+LOGIN IN\r\n+LOGIN OUT\r\n")
                                       << QStringList{QStringLiteral("ConfigModeAnnounced"),
                                                      QStringLiteral("LeftConfigMode")}
                                       << in << QStringLiteral("设备退出配置模式，请确认！") << QStringList()
                                       << QByteArray() << out;
    // After LOGIN OUT the rest of the batch is ignored. There is no LoggedIn event, no ERROR
    // notice and no read-back request from RESET:OK.
    QTest::newRow("login out hides the rest")
        << QByteArray("+LOGIN OUT\r\n+LOGIN:OK\r\nERROR\r\n+RESET:OK") << QStringList{QStringLiteral("LeftConfigMode")}
        << in << QStringLiteral("设备退出配置模式，请确认！") << QStringList() << QByteArray() << out;
    // LOGIN:OK answers with a version query and moves the state to LoggedIn.
    QTest::newRow("login ok") << QByteArray("+LOGIN:OK\r\n") << QStringList{QStringLiteral("LoggedIn")} << wait
                              << loginOk << QStringList() << QByteArray("QK+VER\r\n") << in;
    // Starting from LoggedOut, both lines run in order and the state ends at LoggedIn. The status
    // is the login-ok text, since that line comes last.
    QTest::newRow("login ok with login in")
        << QByteArray("+LOGIN IN\r\n+LOGIN:OK\r\n")
        << QStringList{QStringLiteral("ConfigModeAnnounced"), QStringLiteral("LoggedIn")} << out << loginOk
        << QStringList() << QByteArray("QK+VER\r\n") << in;
    // A refused login leaves the status untouched and opens its own notice. It puts the state back
    // to AwaitingLogin, even from LoggedIn, as the next row shows.
    QTest::newRow("login ng") << QByteArray("+LOGIN:NG\r\n") << QStringList{QStringLiteral("LoginRefused")} << wait
                              << QString() << QStringList{QStringLiteral("设备安全码错误，请重新输入！")}
                              << QByteArray() << wait;
    QTest::newRow("login ng while logged in")
        << QByteArray("+LOGIN:NG\r\n") << QStringList{QStringLiteral("LoginRefused")} << in << QString()
        << QStringList{QStringLiteral("设备安全码错误，请重新输入！")} << QByteArray() << wait;
    // The version is cut from after "SV" up to the comma (2.43), and the reply asks for a
    // read-back.
    QTest::newRow("version asks for read-back")
        << QByteArray("+VER:SV2.43,HV1.0\r\n") << QStringList{QStringLiteral("VersionRead(2.43)")} << in << QString()
        << QStringList() << QByteArray("QK+READ\r\n") << in;
    QTest::newRow("save ng") << QByteArray("+SAVE:NG\r\n") << QStringList{QStringLiteral("SaveFailed")} << in
                             << QStringLiteral("设备保存参数失败，请检查重新操作！") << QStringList() << QByteArray()
                             << in;
    // After a reset the dispatcher asks for a fresh read-back, the same request a version reply
    // sends.
    QTest::newRow("reset ok reads again") << QByteArray("+RESET:OK\r\n") << QStringList{QStringLiteral("ResetDone")}
                                          << in << QString() << QStringList() << QByteArray("QK+READ\r\n") << in;
    // The SIM errors contain ERROR, so besides their own status text they count as a device error.
    // They give one event carrying the kind, plus the generic error notice.
    QTest::newRow("no sim") << QByteArray("+ERROR:NO SIMCARD\r\n")
                            << QStringList{QStringLiteral("DeviceError(NoSimCard, first)")} << in
                            << QStringLiteral("错误：未插入SIM卡！！！") << QStringList{kErrorNotice} << QByteArray()
                            << in;
    QTest::newRow("invalid sim") << QByteArray("+ERROR:INVALID SIMCARD\r\n")
                                 << QStringList{QStringLiteral("DeviceError(InvalidSimCard, first)")} << in
                                 << QStringLiteral("错误：无效的SIM卡！！！") << QStringList{kErrorNotice}
                                 << QByteArray() << in;
    // The OK line before ERROR adds nothing. A plain ERROR opens the notice but leaves the status
    // untouched.
    QTest::newRow("error") << QByteArray("OK\r\nERROR\r\n") << QStringList{QStringLiteral("DeviceError(None, first)")}
                           << in << QString() << QStringList{kErrorNotice} << QByteArray() << in;
    // A lone OK gives no event and changes nothing.
    QTest::newRow("plain ok") << QByteArray("OK\r\n") << QStringList() << in << QString() << QStringList()
                              << QByteArray() << in;

    // Network-test progress, one row each.
    struct Single {
        const char* keyword;
        const char* step;
        const char* text;
    };
    const QList<Single> single{
        {"+TEST:OK", "Preparing", "开始准备测试..."},
        {"+TEST:ON", "Started", "网络连接测试开始..."},
        {"+TEST:SHUT NET ON", "ClosingNetwork", "正在关闭当前网络连接..."},
        {"+TEST:SHUT NET OK", "NetworkClosed", "关闭当前网络连接成功！"},
        {"+TEST:CGATT ON", "Attaching", "正在进行GPRS业务附着..."},
        {"+TEST:CGATT OK", "Attached", "GPRS业务附着成功!"},
        {"+TEST:CSTT ON", "CheckingApn", "正在验证APN接入用户信息..."},
        {"+TEST:CSTT OK", "ApnChecked", "APN接入点信息验证成功!"},
        {"+TEST:CIICR ON", "Activating", "正在激活PDP移动场景..."},
        {"+TEST:CIICR OK", "Activated", "激活PDP移动场景成功!"},
        {"+TEST:CIFSR ON", "GettingAddress", "正在获取本地IP地址..."},
        {"+TEST:SET DNS OK", "DnsSet", "配置DNS服务器IP地址成功!"},
        {"+TEST:SET DNS NG", "DnsFailed", "配置DNS服务器IP地址失败!"},
        {"+TEST:GPRS CONNECT ON", "Connecting", "正在进行网络连接，请稍候..."},
        {"+TEST:GPRS CONNECT OK", "Connected", "网络连接成功!"},
        {"+TEST:GPRS CONNECT NG", "ConnectFailed", "网络连接失败!"},
        {"+TEST:SENG REG OK", "PacketSent", "发送测试包成功，请检查服务器端数据!"},
        {"+TEST:SENG REG NG", "PacketFailed", "发送测试包失败!请稍候再试..."},
    };
    // Each row is named after its keyword.
    for (const Single& s : single)
        QTest::newRow(s.keyword) << QByteArray(s.keyword) + "\r\n"
                                 << QStringList{QStringLiteral("TestProgress(%1)").arg(QLatin1String(s.step))} << in
                                 << QString::fromUtf8(s.text) << QStringList() << QByteArray() << in;

    // CIFSR OK is the only progress line here that sends a request: the local address query.
    QTest::newRow("cifsr ok asks for address")
        << QByteArray("+TEST:CIFSR OK\r\n") << QStringList{QStringLiteral("TestProgress(AddressGot)")} << in
        << QStringLiteral("获取本地IP地址成功！") << QStringList() << QByteArray("QK+IPADD\r\n") << in;
    // SET DNS ON is honored only in the same batch as CIFSR OK, and the status it sets, as the
    // later line, is the one that stays.
    QTest::newRow("cifsr ok with set dns on")
        << QByteArray("+TEST:CIFSR OK\r\n+TEST:SET DNS ON\r\n")
        << QStringList{QStringLiteral("TestProgress(AddressGot)"), QStringLiteral("TestProgress(SettingDns)")} << in
        << QStringLiteral("正在配置DNS服务器IP地址...") << QStringList() << QByteArray("QK+IPADD\r\n") << in;
    // On its own, SET DNS ON gives no event and no status.
    QTest::newRow("set dns on alone") << QByteArray("+TEST:SET DNS ON\r\n") << QStringList() << in << QString()
                                      << QStringList() << QByteArray() << in;
    // GPRS PLAT OK counts only alongside SET DNS OK, and PLAT NG only alongside SET DNS NG. The
    // rows marked alone show each is dropped otherwise.
    QTest::newRow("plat ok inside dns ok")
        << QByteArray("+TEST:SET DNS OK\r\n+TEST:GPRS PLAT OK\r\n")
        << QStringList{QStringLiteral("TestProgress(DnsSet)"), QStringLiteral("TestProgress(PlatformReady)")} << in
        << QStringLiteral("GPRS平台初始化成功!") << QStringList() << QByteArray() << in;
    QTest::newRow("plat ok alone") << QByteArray("+TEST:GPRS PLAT OK\r\n") << QStringList() << in << QString()
                                   << QStringList() << QByteArray() << in;
    QTest::newRow("plat ng inside dns ng")
        << QByteArray("+TEST:SET DNS NG\r\n+TEST:GPRS PLAT NG\r\n")
        << QStringList{QStringLiteral("TestProgress(DnsFailed)"), QStringLiteral("TestProgress(PlatformFailed)")} << in
        << QStringLiteral("GPRS平台初始化失败!请稍候再试...") << QStringList() << QByteArray() << in;
    QTest::newRow("plat ng alone") << QByteArray("+TEST:GPRS PLAT NG\r\n") << QStringList() << in << QString()
                                   << QStringList() << QByteArray() << in;
    // SENG REG ON counts only with GPRS CONNECT OK in the same batch.
    QTest::newRow("seng reg on inside connect ok")
        << QByteArray("+TEST:GPRS CONNECT OK\r\n+TEST:SENG REG ON\r\n")
        << QStringList{QStringLiteral("TestProgress(Connected)"), QStringLiteral("TestProgress(SendingPacket)")} << in
        << QStringLiteral("正在发送上线测试包...") << QStringList() << QByteArray() << in;
    QTest::newRow("seng reg on alone") << QByteArray("+TEST:SENG REG ON\r\n") << QStringList() << in << QString()
                                       << QStringList() << QByteArray() << in;
    // CONNECT NG followed by FAIL reports failure twice. CONNECT NG gives its own step, then a
    // failure-after-connect step with a TestFailed event and notice. FAIL then repeats the failure
    // with a second notice.
    QTest::newRow("connect ng with fail: two notices")
        << QByteArray("+TEST:GPRS CONNECT NG\r\n+TEST:FAIL\r\n")
        << QStringList{QStringLiteral("TestProgress(ConnectFailed)"),
                       QStringLiteral("TestProgress(TestFailedAfterConnect)"), QStringLiteral("TestFailed"),
                       QStringLiteral("TestProgress(TestFailed)"), QStringLiteral("TestFailed")}
        << in << QStringLiteral("测试连接失败!") << QStringList{kFailNotice, kFailNotice} << QByteArray() << in;
    // FAIL on its own gives its progress event, the TestFailed event and one fail notice.
    QTest::newRow("fail alone") << QByteArray("+TEST:FAIL\r\n")
                                << QStringList{QStringLiteral("TestProgress(TestFailed)"), QStringLiteral("TestFailed")}
                                << in << QStringLiteral("测试连接失败!") << QStringList{kFailNotice} << QByteArray()
                                << in;
    // PASS counts only alongside SENG REG OK; there it adds the TestPassed event and the pass
    // notice.
    QTest::newRow("pass inside seng reg ok")
        << QByteArray("+TEST:SENG REG OK\r\n+TEST:PASS\r\n")
        << QStringList{QStringLiteral("TestProgress(PacketSent)"), QStringLiteral("TestProgress(TestPassed)"),
                       QStringLiteral("TestPassed")}
        << in << QStringLiteral("测试连接成功!") << QStringList{kPassNotice} << QByteArray() << in;
    // PASS on its own is dropped entirely.
    QTest::newRow("pass alone") << QByteArray("+TEST:PASS\r\n") << QStringList() << in << QString() << QStringList()
                                << QByteArray() << in;
    // A whole test in one batch reports every line in order. CIFSR OK still sends the address
    // query, and the final status is the pass text.
    QTest::newRow("whole test in one batch")
        << QByteArray("+TEST:OK\r\n+TEST:ON\r\n+TEST:CIFSR OK\r\n+TEST:GPRS CONNECT ON\r\n+TEST:GPRS CONNECT "
                      "OK\r\n+TEST:SENG REG ON\r\n+TEST:SENG REG OK\r\n+TEST:PASS\r\n")
        << QStringList{QStringLiteral("TestProgress(Preparing)"),
                       QStringLiteral("TestProgress(Started)"),
                       QStringLiteral("TestProgress(AddressGot)"),
                       QStringLiteral("TestProgress(Connecting)"),
                       QStringLiteral("TestProgress(Connected)"),
                       QStringLiteral("TestProgress(SendingPacket)"),
                       QStringLiteral("TestProgress(PacketSent)"),
                       QStringLiteral("TestProgress(TestPassed)"),
                       QStringLiteral("TestPassed")}
        << in << QStringLiteral("测试连接成功!") << QStringList{kPassNotice} << QByteArray("QK+IPADD\r\n") << in;
}

// Each row runs a single batch against a fresh target and dispatcher, so no state carries over
// between rows.
void TestReplyDispatcher::batch()
{
    QFETCH(QByteArray, batch);
    QFETCH(QStringList, events);
    QFETCH(LoginState, before);
    QFETCH(QString, status);
    QFETCH(QStringList, notices);
    QFETCH(QByteArray, sent);
    QFETCH(LoginState, after);

    RecordingTarget w;
    w.loginState = before;
    ReplyDispatcher d(w);
    d.ProcessBatch(batch);
    QCOMPARE(EventNames(w.events), events);
    QCOMPARE(w.status, status);
    QCOMPARE(w.notices, notices);
    QCOMPARE(w.sent, sent);
    QCOMPARE(w.loginState, after);
}

void TestReplyDispatcher::statusLabels_data()
{
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<StatusLabel>("label");
    QTest::addColumn<QString>("text");

    // The fields are signal word, temperature, voltage and IMEI, separated by commas.
    const QByteArray status("+STATUS:HIG,26,4.1,860123456789012\r\n");
    QTest::newRow("signal HIG") << status << StatusLabel::Signal << QStringLiteral("好");
    QTest::newRow("temperature") << status << StatusLabel::Temperature << QStringLiteral("26℃");
    QTest::newRow("voltage") << status << StatusLabel::Voltage << QStringLiteral("4.1V");
    QTest::newRow("imei") << status << StatusLabel::Imei << QStringLiteral("IMEI:860123456789012");
    // Only the first three commas split fields; everything after them, extra commas included,
    // stays in the IMEI.
    QTest::newRow("fifth field stays in IMEI")
        << QByteArray("+STATUS:MED,30,3.9,86012,EXTRA\r\n") << StatusLabel::Imei << QStringLiteral("IMEI:86012,EXTRA");
    QTest::newRow("MED") << QByteArray("+STATUS:MED,1,2,3\r\n") << StatusLabel::Signal << QStringLiteral("中");
    QTest::newRow("LOW") << QByteArray("+STATUS:LOW,1,2,3\r\n") << StatusLabel::Signal << QStringLiteral("差");
    QTest::newRow("ZER") << QByteArray("+STATUS:ZER,1,2,3\r\n") << StatusLabel::Signal << QStringLiteral("无");
    // An unknown signal word still writes the label, with empty text.
    QTest::newRow("unknown word") << QByteArray("+STATUS:XYZ,1,2,3\r\n") << StatusLabel::Signal << QString();
    // The IMEI runs up to the line end; with no \r\n it comes out empty.
    QTest::newRow("imei without line end")
        << QByteArray("+STATUS:HIG,1,2,3") << StatusLabel::Imei << QStringLiteral("IMEI:");
    QTest::newRow("version") << QByteArray("+VER:SV2.43,HV1.0\r\n") << StatusLabel::Version
                             << QStringLiteral("VER:2.43");
    // With no "SV" the value starts one byte in, just past the leading "+". From there to the
    // comma is "VER:1.0", so the label reads "VER:VER:1.0".
    QTest::newRow("version without SV") << QByteArray("+VER:1.0,x\r\n") << StatusLabel::Version
                                        << QStringLiteral("VER:VER:1.0");
    // Without a comma the version text is empty.
    QTest::newRow("version without comma")
        << QByteArray("+VER:SV2.43\r\n") << StatusLabel::Version << QStringLiteral("VER:");
    QTest::newRow("ip address") << QByteArray("+IPADD:10.20.30.40\r\n") << StatusLabel::Ip
                                << QStringLiteral("IP:10.20.30.40");
    // The address is read from the batch's first ':' to its first \r\n. Here the \r\n after OK
    // comes before the colon, so the address is empty.
    QTest::newRow("ip after an earlier line")
        << QByteArray("OK\r\n+IPADD:10.20.30.40\r\n") << StatusLabel::Ip << QStringLiteral("IP:");
    // The first ':' is the one after X, so everything from Y up to the line end becomes the
    // address.
    QTest::newRow("ip with an earlier colon")
        << QByteArray("X:Y+IPADD:1.2.3.4\r\n") << StatusLabel::Ip << QStringLiteral("IP:Y+IPADD:1.2.3.4");
}

void TestReplyDispatcher::statusLabels()
{
    QFETCH(QByteArray, batch);
    QFETCH(StatusLabel, label);
    QFETCH(QString, text);
    RecordingTarget w;
    ReplyDispatcher d(w);
    d.ProcessBatch(batch);
    // contains() tells a label written as empty apart from one never written.
    QVERIFY(w.labels.contains(int(label)));
    QCOMPARE(w.Label(label), text);
}

void TestReplyDispatcher::loginOutClearsLabels()
{
    RecordingTarget w;
    w.loginState = LoginState::LoggedIn;
    ReplyDispatcher d(w);
    // The status batch fills four labels first, so the clearing below is visible.
    d.ProcessBatch("+STATUS:HIG,26,4.1,8601\r\n");
    // LOGIN OUT writes all six labels as empty text, including Ip and Version, which were never
    // set.
    d.ProcessBatch("+LOGIN OUT\r\n");
    for (auto l : {StatusLabel::Signal, StatusLabel::Temperature, StatusLabel::Voltage, StatusLabel::Imei,
                   StatusLabel::Ip, StatusLabel::Version}) {
        QVERIFY(w.labels.contains(int(l)));
        QCOMPARE(w.Label(l), QString());
    }
    QCOMPARE(EventNames(w.events),
             (QStringList{QStringLiteral("StatusRead(HIG, 26, 4.1, 8601)"), QStringLiteral("LeftConfigMode")}));
    QCOMPARE(w.loginState, LoginState::LoggedOut);
}

void TestReplyDispatcher::readOkRunsParserAndSkipsLaterSteps()
{
    RecordingTarget w;
    w.loginState = LoginState::LoggedIn;
    ReplyDispatcher d(w);
    // Everything after +READ:OK is skipped. RESET:OK would otherwise send QK+READ, and ERROR would
    // open a notice.
    d.ProcessBatch("+BAUDRATE:9600\r\n+READ:OK\r\n+RESET:OK\r\nERROR\r\n");
    QCOMPARE(EventNames(w.events), QStringList{QStringLiteral("ParamsRead")});
    QVERIFY(w.fillCalls.contains(QStringLiteral("FillIndex(BAUDRATE, 3)")));
    QCOMPARE(w.params.Text(ParamKey::BAUDRATE), QStringLiteral("9600"));
    QCOMPARE(w.status, QStringLiteral("读取设备配置参数成功！"));
    QVERIFY(w.notices.isEmpty());
    QVERIFY(w.sent.isEmpty());
    // The error run is not touched by a read-back batch: the next ERROR still opens a notice.
    d.ProcessBatch("ERROR\r\n");
    // A count of one means this ERROR was the first of a run.
    QCOMPARE(w.notices.size(), 1);
}

void TestReplyDispatcher::statusNgEndsPass()
{
    RecordingTarget w;
    ReplyDispatcher d(w);
    // The login state keeps the target's default here; LOGIN IN still runs and sets the status.
    d.ProcessBatch("+LOGIN IN\r\n+STATUS:NG\r\n+SAVE:NG\r\n+TEST:FAIL\r\nERROR\r\n");
    QCOMPARE(w.status, QStringLiteral("设备进入配置模式，请登录！"));  // step 2 ran
    QVERIFY(w.notices.isEmpty());
    // Nothing after the status query's refusal, not even a pass's end of its own.
    QCOMPARE(EventNames(w.events),
             (QStringList{QStringLiteral("ConfigModeAnnounced"), QStringLiteral("StatusUnavailable")}));
    // The refused status query writes no labels.
    QVERIFY(!w.labels.contains(int(StatusLabel::Signal)));
}

void TestReplyDispatcher::errorNoticeOncePerRun()
{
    RecordingTarget w;
    ReplyDispatcher d(w);
    // Each pair is a batch and the notice count expected after it. Any ERROR line extends the
    // current run without a new notice. An empty batch or an OK batch ends the run, so the next
    // ERROR opens a fresh notice.
    const QList<QPair<QByteArray, int>> steps{
        {"ERROR\r\n", 1}, {"+ERROR:NO SIMCARD\r\n", 1},
        {"ERROR\r\n", 1}, {"", 1},  // an empty batch (a lone zero byte) ends the run
        {"ERROR\r\n", 2}, {"OK\r\n", 2},
        {"ERROR\r\n", 3},
    };
    for (const auto& [batch, notices] : steps) {
        d.ProcessBatch(batch);
        QCOMPARE(w.notices.size(), notices);
    }
    // The flag stays set after the last run's notice.
    QVERIFY(d.ErrorShown());
    // Every batch with ERROR is reported; the first of each run says so.
    QCOMPARE(EventNames(w.events),
             (QStringList{"DeviceError(None, first)", "DeviceError(NoSimCard, again)", "DeviceError(None, again)",
                          "DeviceError(None, first)", "DeviceError(None, first)"}));
}

void TestReplyDispatcher::nestedPassHandlesOnlyItsOwnBatch()
{
    // While the error notice of the first batch is open, the next batch arrives and is
    // handled by a nested pass. Each batch's effects happen exactly once.
    RecordingTarget w;
    w.loginState = LoginState::LoggedIn;
    ReplyDispatcher d(w);
    // The hook fires while the outer batch's notice is open and runs a second batch inside it.
    // That inner ERROR joins the outer run, so it opens no notice and the hook does not fire
    // again. If it did open one, the hook would nest another pass each time.
    w.onNotice = [&](const QString&) { d.ProcessBatch("+STATUS:HIG,20,4.0,8601\r\nERROR\r\n"); };
    d.ProcessBatch("+VER:SV1.5,\r\nERROR\r\n");
    // QK+READ comes only from the outer VER line; the nested batch has no line that sends
    // anything.
    QCOMPARE(w.sent, QByteArray("QK+READ\r\n"));
    QCOMPARE(w.notices, QStringList{kErrorNotice});  // the nested ERROR batch opens no second notice
    // Labels from the nested STATUS and from the outer VER both take effect.
    QCOMPARE(w.Label(StatusLabel::Signal), QStringLiteral("好"));
    QCOMPARE(w.Label(StatusLabel::Version), QStringLiteral("VER:1.5"));
}

QTEST_GUILESS_MAIN(TestReplyDispatcher)
#include "tst_replydispatcher.moc"
