#pragma once
// Fills one parameter into the pages from a value in one of its two outside forms: the
// device's read-back form or the settings file's text form. The kinds are converted here
// once, for the read-back and the import alike.
#include "DeviceParams.h"

class IParamStore;

enum class ValueForm {
    Device,  // as the read-back reports it: "ODD", "ON", "DATAON,SMSON", "8"
    File,  // as the settings file holds it: "奇", "开", "触发上线-数据触发", "8bit"
};

void FillParam(IParamStore& params, const ParamInfo& info, const QString& value, ValueForm form);
