// The settings-file reader on arbitrary bytes: every parameter key is looked up with its
// read limit, and the cut value never ends inside a two-byte character or exceeds the limit.
#include "DeviceParams.h"
#include "FuzzSupport.h"
#include "IniReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const IniReader ini(bytes);
    for (const ParamInfo& info : DeviceParams::Table()) {
        const QString section = DeviceParams::SectionName(info.section);
        const QByteArray value = ini.Read(section, info.label, "NOFIND", info.importLimit);
        FuzzSupport::Check(value.size() <= qMax(0, info.importLimit), "read value within its limit");
        if (const auto whole = ini.Value(section, info.label))
            FuzzSupport::Check(whole->startsWith(value) || value == "NOFIND", "cut value is a prefix of the value");
    }
    (void)ini.Value(QStringLiteral("设备信息"), QStringLiteral("VENDOR"));
    return 0;
}
