#include "CWorkPage.h"

#include <QLabel>
#include <QVBoxLayout>

CWorkPage::CWorkPage(IPageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("-> 工作参数配置"), this));
    layout->addStretch();
}
