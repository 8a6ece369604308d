#include "PageParamStore.h"

#include "PageHost.h"

// Placeholder until the pages land: only the center texts are held.
PageParamStore::PageParamStore(CUserPage& user, CCenterPage& center, CWorkPage& work, CExtendPage& extend, IPageHost& host)
    : m_user(user), m_center(center), m_work(work), m_extend(extend), m_host(host)
{
}

void PageParamStore::FillText(ParamKey key, const QString& text)
{
    if (DeviceParams::Info(key).kind == ParamKind::Center)
        m_host.SetCenterText(key, text);
}
void PageParamStore::FillIndex(ParamKey, int) {}
void PageParamStore::FillSwitch(ParamKey, bool) {}
void PageParamStore::FillHex(ParamKey, bool) {}
void PageParamStore::FillDns(ParamKey, const QString&) {}
void PageParamStore::ClearTriggers() {}
void PageParamStore::SetWorkMode(int) {}
void PageParamStore::SetCenterChoice(const QString&) {}

QString PageParamStore::ReadOut(ParamKey key)
{
    return DeviceParams::Info(key).kind == ParamKind::Center ? m_host.CenterText(key) : QString();
}
