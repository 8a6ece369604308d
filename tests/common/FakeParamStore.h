#pragma once
// The one fake of the parameter pages for the protocol and settings tests: it models the
// pages' fields, records every fill and read-out in order, and can be told what a read-out
// gives. Edits with an over-length rule (from the parameter table, as the pages take it)
// behave as the pages do on a fill: a text longer than the limit (in GBK bytes) brings up
// the notice and empties the edit.
#include "DeviceParams.h"
#include "ParamStore.h"

#include <QList>
#include <QMap>
#include <QStringList>

class FakeParamStore : public IParamStore {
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

    // Fields, as the pages and the main window hold them.
    QMap<ParamKey, QString> texts;  // edits (payloads without "H,") and the six center texts
    QMap<ParamKey, int> indexes;  // lists; PCENTERPROTOCOL: the page's protocol list
    QMap<ParamKey, bool> switches;
    QMap<ParamKey, bool> hexFlags;
    QMap<ParamKey, QString> dns;
    int workModeIndex = -1;  // list 1029: 0 实时在线, 1 触发上线, 2 休眠待机
    DeviceParams::Triggers triggers;
    QString centerChoice;

    // Read-outs the test sets instead of the fields: ReadOut(key) gives this text as it stands.
    QMap<ParamKey, QString> scriptedReadOuts;

    // Every fill call, e.g. "FillText(GNOD, cmnet)", "SetWorkMode(2)".
    QStringList calls;
    QList<ParamKey> readOuts;  // the keys read out, in order
    QStringList notices;  // keys whose over-length notice came up
};
