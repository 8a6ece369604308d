/*
 * Builds one known ParamValues and the exact text its export is expected to produce, so tests can
 * compare written bytes with an expected string. The two functions must agree line for line: each
 * setter in SampleValues has a matching "label=value" line in SampleFileText, and changing one
 * without the other breaks every byte comparison that uses them. SampleFileText takes the web
 * address and the time stamp from the caller, since the export adds both as its last two lines,
 * and ends every line with CR LF. Several values carry non-ASCII text, an '=' or a hex flag.
 */
#pragma once
// A known value of the parameters, every field within its page limit and its read limit.
#include "ParamValues.h"

inline ParamValues SampleValues()
{
    using K = ParamKey;
    ParamValues v;
    v.SetText(K::DUSER, QStringLiteral("13800138000"));
    v.SetText(K::DPSWD, QStringLiteral("123456"));
    // SetIndex stores a list position, not the rate: index 3 is written as the line 工作串口波特率=9600,
    // so the index and its comment must change together.
    v.SetIndex(K::BAUDRATE, 3);  // 9600
    v.SetIndex(K::CHECKBIT, 2);  // 偶
    v.SetIndex(K::DATABIT, 0);  // 8bit
    v.SetIndex(K::BREAKBIT, 1);  // 1.5bit
    v.SetOn(K::DEBUG, true);
    v.SetText(K::ITVTIME, QStringLiteral("50"));
    v.SetText(K::MAXPACKET, QStringLiteral("200"));
    v.SetText(K::GNOD, QStringLiteral("cmnet"));
    // Non-ASCII text in a value; it appears unchanged after 用户名= in the file text and must have a
    // GBK form for the export to write it.
    v.SetText(K::GUSER, QStringLiteral("用户甲"));
    // The value holds an '=' of its own; the file line GPRS接入密码=p@ss=word keeps everything after
    // the first '=' as the value.
    v.SetText(K::GPSWD, QStringLiteral("p@ss=word"));
    v.SetText(K::PDNSIP, QStringLiteral("202.96.128.86"));
    v.SetText(K::SDNSIP, QStringLiteral("8.8.8.8"));
    v.SetText(K::PCENTERADDR, QStringLiteral("dc.example.net"));
    v.SetText(K::PCENTERPORT, QStringLiteral("8800"));
    v.SetText(K::PCENTERPROTOCOL, QStringLiteral("TCP"));
    v.SetText(K::SCENTERADDR, QStringLiteral("10.0.0.2"));
    v.SetText(K::SCENTERPORT, QStringLiteral("9000"));
    v.SetText(K::SCENTERPROTOCOL, QStringLiteral("UDP"));
    // A mode plus three flags; with ModeTriggered and flags {true, false, true} the file line is
    // 工作方式=触发上线-数据触发-来电唤醒, naming only the two set flags.
    v.SetWork({DeviceParams::ModeTriggered, {true, false, true}});  // data trigger and call wake-up
    v.SetOn(K::REGENABLE, true);
    v.SetText(K::REGDATA, QStringLiteral("注册包ABC"));
    v.SetText(K::HEARTTIME, QStringLiteral("60"));
    v.SetText(K::HEARTDATA, QStringLiteral("3132"));
    // With the hex flag on, HEARTDATA text 3132 is written as 自定义心跳包内容=H,3132; the "H," prefix
    // comes from the flag, not from the text.
    v.SetHex(K::HEARTDATA, true);
    v.SetText(K::RECNTIME, QStringLiteral("30"));
    // Zero is kept as the text "0" and written as 掉线重连最大次数=0, not left out.
    v.SetText(K::RECNTMAX, QStringLiteral("0"));
    v.SetText(K::IDLETIME, QStringLiteral("600"));
    // Switches on are written as 开 and off as 关, as the SHUTENABLE line 下线发送注销包功能=关 shows.
    v.SetOn(K::SHUTENABLE, false);
    v.SetText(K::SHUTDATA, QStringLiteral("bye"));
    v.SetOn(K::DEVSHOW, true);
    v.SetText(K::DEVICE, QStringLiteral("DTU-0001"));
    v.SetOn(K::SMSCOM, false);
    return v;
}

// The file an export of the sample value writes, as text (GBK-encode it for the bytes).
inline QString SampleFileText(const QString& webAddress, const QString& stamp)
{
    // Sections, blank lines and CR LF endings are compared byte for byte after GBK encoding; the
    // VENDOR, DEVICE and VERSION lines are fixed and taken from no field of the value. With an
    // empty stamp the text ends with the web address, CR LF and a bare CR LF, which the backup
    // test chops to compare everything but the stamp.
    return QStringLiteral("[设备信息]\r\n"
                          "\r\n"
                          "VENDOR=TOLVANE\r\n"
                          "DEVICE=REZERAZ\r\n"
                          "VERSION=1.4\r\n"
                          "\r\n"
                          "[用户界面配置]\r\n"
                          "\r\n"
                          "用户电话=13800138000\r\n"
                          "用户密码=123456\r\n"
                          "工作串口波特率=9600\r\n"
                          "工作串口校验位=偶\r\n"
                          "工作串口数据位=8bit\r\n"
                          "工作串口停止位=1.5bit\r\n"
                          "调试信息输出=开\r\n"
                          "数据包间隔时间=50\r\n"
                          "数据包最大包长=200\r\n"
                          "\r\n"
                          "[数据中心配置]\r\n"
                          "\r\n"
                          "GPRS接入点名称=cmnet\r\n"
                          "GPRS接入用户名=用户甲\r\n"
                          "GPRS接入密码=p@ss=word\r\n"
                          "主DNS服务器IP地址=202.96.128.86\r\n"
                          "副DNS服务器IP地址=8.8.8.8\r\n"
                          "主数据中心地址=dc.example.net\r\n"
                          "主数据中心端口号码=8800\r\n"
                          "主数据中心传输协议=TCP\r\n"
                          "副数据中心地址=10.0.0.2\r\n"
                          "副数据中心端口号码=9000\r\n"
                          "副数据中心传输协议=UDP\r\n"
                          "\r\n"
                          "[工作参数配置]\r\n"
                          "\r\n"
                          "工作方式=触发上线-数据触发-来电唤醒\r\n"
                          "上线发送注册包功能=开\r\n"
                          "自定义注册包内容=注册包ABC\r\n"
                          "心跳包发送间隔时间=60\r\n"
                          "自定义心跳包内容=H,3132\r\n"
                          "掉线重连间隔时间=30\r\n"
                          "掉线重连最大次数=0\r\n"
                          "空闲下线时间=600\r\n"
                          "下线发送注销包功能=关\r\n"
                          "自定义注销包内容=bye\r\n"
                          "\r\n"
                          "[扩展功能配置]\r\n"
                          "\r\n"
                          "数据包设备标识显示=开\r\n"
                          "自定义本机设备标识=DTU-0001\r\n"
                          "短信数据收发模式=关\r\n"
                          "\r\n")
        + webAddress + QStringLiteral("\r\n") + stamp + QStringLiteral("\r\n");
}
