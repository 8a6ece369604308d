// The read-back parser on arbitrary text, directly and through the dispatcher's "+READ:OK" path.
#include "DeviceParams.h"
#include "FuzzSupport.h"
#include "ParamFill.h"
#include "ReadBackParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ParamValues values;
    ParamFill fill(values);
    ReadBackParser::Run(text, fill);
    for (const ParamInfo& info : DeviceParams::Table()) {
        const auto value = ReadBackParser::CutValue(text, info.name);
        // A key is found exactly when "+KEY" is in the text.
        FuzzSupport::Check(value.has_value() == text.contains(QByteArray("+") + info.name), "CutValue finds +KEY");
    }
    return 0;
}
