#pragma once
// Fixed traits of one simulated unit, chosen on the command line.
#include <QByteArray>

struct DeviceOptions {
    enum class Sim { Present, Missing, Invalid };

    QByteArray securityCode = "TOLVANE";
    QByteArray versionText = "SV2.43,HV1.0";  // everything after "+VER:"
    QByteArray imei = "868120034567890";
    QByteArray signal = "HIG";  // HIG, MED, LOW or ZER
    QByteArray temperature = "26";  // degrees Celsius
    QByteArray voltage = "4.1";  // volts
    QByteArray localAddress = "127.0.0.1";  // what the network hands out at "CIFSR"
    Sim sim = Sim::Present;
    int testStepMs = 200;  // pause between network-test progress lines
    int connectTimeoutMs = 10000;
    bool allowRemote = false;  // false: only loopback centers are reachable
};
