/*
 * Implements every operation of the parameter store interface over four pages and a page host, so
 * code holding only an IParamStore can fill page values by key and get a key's text from ReadOut.
 */
#pragma once
// Exposes the four pages and the main window's center texts to the protocol layer.
#include "ParamStore.h"

class CUserPage;
class CCenterPage;
class CWorkPage;
class CExtendPage;
class IPageHost;

class PageParamStore : public IParamStore {
public:
    PageParamStore(CUserPage& user, CCenterPage& center, CWorkPage& work, CExtendPage& extend, IPageHost& host);

    void FillText(ParamKey key, const QString& text) override;
    void FillIndex(ParamKey key, int index) override;
    void FillSwitch(ParamKey key, bool on) override;
    void FillHex(ParamKey key, bool hex) override;
    void FillDns(ParamKey key, const QString& text) override;
    void ClearTriggers() override;
    void SetWorkMode(int code) override;
    void SetCenterChoice(const QString& choice) override;
    QString ReadOut(ParamKey key) override;

private:
    // These are held by reference, not owned: the four pages and the host must outlive this store.
    CUserPage& m_user;
    CCenterPage& m_center;
    CWorkPage& m_work;
    CExtendPage& m_extend;
    IPageHost& m_host;
};
