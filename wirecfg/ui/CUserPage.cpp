#include "CUserPage.h"

#include <QLabel>
#include <QVBoxLayout>

CUserPage::CUserPage(IPageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("-> 用户配置界面"), this));
    layout->addStretch();
}
