#pragma once
// Binds the four parameter pages to the value of the parameters: a fill's steps go to the
// page that holds each parameter (through its fill operations), and a collect gathers what
// the pages' controls hold into the value.
#include "ParamFill.h"

class CParamPage;
class CUserPage;
class CCenterPage;
class CWorkPage;
class CExtendPage;

class PageBinder {
public:
    PageBinder(CUserPage& user, CCenterPage& center, CWorkPage& work, CExtendPage& extend);

    // Shows a fill's steps in order. Sends nothing; an over-length text brings up its notice.
    void Show(const QList<FillStep>& steps) const;
    // The collect before a read-out: the pages' fields into values.
    void Collect(ParamValues& values) const;

private:
    CParamPage& PageOf(const FillStep& step) const;

    CUserPage& m_user;
    CCenterPage& m_center;
    CWorkPage& m_work;
    CExtendPage& m_extend;
};
