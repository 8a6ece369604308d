/*
 * Routes fill steps to the page that owns each parameter and gathers collects from all four pages.
 * PageOf handles the three page-specific operations first and then uses the key's section. The
 * Extend section, and any section not listed, falls to the extend page. Collect visits the user,
 * center, work and extend pages in that order, all writing into the same values.
 */
#include "PageBinder.h"

#include "CCenterPage.h"
#include "CExtendPage.h"
#include "CUserPage.h"
#include "CWorkPage.h"

PageBinder::PageBinder(CUserPage& user, CCenterPage& center, CWorkPage& work, CExtendPage& extend)
    : m_user(user), m_center(center), m_work(work), m_extend(extend)
{
}

// CenterChoice goes to the center page, and the two work-mode operations go to the work page.
// Every other step is routed by its key's section.
CParamPage& PageBinder::PageOf(const FillStep& step) const
{
    switch (step.op) {
    case FillOp::CenterChoice: return m_center;
    case FillOp::ClearTriggers:
    case FillOp::WorkMode: return m_work;
    default: break;
    }
    switch (DeviceParams::Info(step.key).section) {
    case ParamSection::User: return m_user;
    case ParamSection::Center: return m_center;
    case ParamSection::Work: return m_work;
    case ParamSection::Extend: break;
    }
    return m_extend;
}

void PageBinder::Show(const QList<FillStep>& steps) const
{
    for (const FillStep& step : steps)
        PageOf(step).Fill(step);
}

void PageBinder::Collect(ParamValues& values) const
{
    for (const CParamPage* page : {static_cast<const CParamPage*>(&m_user), static_cast<const CParamPage*>(&m_center),
                                   static_cast<const CParamPage*>(&m_work), static_cast<const CParamPage*>(&m_extend)})
        page->Collect(values);
}
