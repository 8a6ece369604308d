#pragma once
// IParamStore that records every fill as a line of text ("FillText DUSER 13800000000")
// and answers read-outs from a table the test sets.
#include "ParamStore.h"

#include <QMap>
#include <QStringList>

class RecordingParamStore : public IParamStore {
public:
    void FillText(ParamKey key, const QString& text) override;
    void FillIndex(ParamKey key, int index) override;
    void FillSwitch(ParamKey key, bool on) override;
    void FillHex(ParamKey key, bool hex) override;
    void FillDns(ParamKey key, const QString& text) override;
    void ClearTriggers() override;
    void SetWorkMode(int code) override;
    void SetCenterChoice(const QString& choice) override;
    QString ReadOut(ParamKey key) override;

    static QString Name(ParamKey key);

    QStringList calls;
    QMap<ParamKey, QString> readOuts;  // missing keys read out as ""
};
