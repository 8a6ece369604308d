#include "CExtendPage.h"

#include <QLabel>
#include <QVBoxLayout>

CExtendPage::CExtendPage(IPageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("-> 扩展功能配置"), this));
    layout->addStretch();
}
