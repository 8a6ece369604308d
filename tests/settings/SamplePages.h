#pragma once
// A known set of page contents, every field within its page limit and its read limit.
#include "FakeParamStore.h"

inline void FillSamplePages(FakeParamStore& p)
{
    using K = ParamKey;
    p.texts[K::DUSER] = QStringLiteral("13800138000");
    p.texts[K::DPSWD] = QStringLiteral("123456");
    p.indexes[K::BAUDRATE] = 3;  // 9600
    p.indexes[K::CHECKBIT] = 2;  // 偶
    p.indexes[K::DATABIT] = 0;  // 8bit
    p.indexes[K::BREAKBIT] = 1;  // 1.5bit
    p.switches[K::DEBUG] = true;
    p.texts[K::ITVTIME] = QStringLiteral("50");
    p.texts[K::MAXPACKET] = QStringLiteral("200");
    p.texts[K::GNOD] = QStringLiteral("cmnet");
    p.texts[K::GUSER] = QStringLiteral("用户甲");
    p.texts[K::GPSWD] = QStringLiteral("p@ss=word");
    p.dns[K::PDNSIP] = QStringLiteral("202.96.128.86");
    p.dns[K::SDNSIP] = QStringLiteral("8.8.8.8");
    p.texts[K::PCENTERADDR] = QStringLiteral("dc.example.net");
    p.texts[K::PCENTERPORT] = QStringLiteral("8800");
    p.texts[K::PCENTERPROTOCOL] = QStringLiteral("TCP");
    p.indexes[K::PCENTERPROTOCOL] = 0;
    p.texts[K::SCENTERADDR] = QStringLiteral("10.0.0.2");
    p.texts[K::SCENTERPORT] = QStringLiteral("9000");
    p.texts[K::SCENTERPROTOCOL] = QStringLiteral("UDP");
    p.workModeIndex = 1;
    p.triggers = {true, false, true};  // data trigger and call wake-up
    p.switches[K::REGENABLE] = true;
    p.texts[K::REGDATA] = QStringLiteral("注册包ABC");
    p.hexFlags[K::REGDATA] = false;
    p.texts[K::HEARTTIME] = QStringLiteral("60");
    p.texts[K::HEARTDATA] = QStringLiteral("3132");
    p.hexFlags[K::HEARTDATA] = true;
    p.texts[K::RECNTIME] = QStringLiteral("30");
    p.texts[K::RECNTMAX] = QStringLiteral("0");
    p.texts[K::IDLETIME] = QStringLiteral("600");
    p.switches[K::SHUTENABLE] = false;
    p.texts[K::SHUTDATA] = QStringLiteral("bye");
    p.hexFlags[K::SHUTDATA] = false;
    p.switches[K::DEVSHOW] = true;
    p.texts[K::DEVICE] = QStringLiteral("DTU-0001");
    p.hexFlags[K::DEVICE] = false;
    p.switches[K::SMSCOM] = false;
}

// The file an export of the sample pages writes, as text (GBK-encode it for the bytes).
inline QString SampleFileText(const QString& webAddress, const QString& stamp)
{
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
