#include "CCenterPage.h"

#include <QLabel>
#include <QVBoxLayout>

CCenterPage::CCenterPage(IPageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("-> 数据中心配置"), this));
    layout->addStretch();
}
