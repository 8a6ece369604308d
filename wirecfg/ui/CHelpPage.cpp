/*
 * Builds the fixed help page from its form and fills its welcome text with the maker.
 */
#include "CHelpPage.h"

#include "AppInfo.h"
#include "ui_CHelpPage.h"

CHelpPage::CHelpPage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CHelpPage>())
{
    m_ui->setupUi(this);
    // The form's welcome text must hold the placeholder that arg fills.
    m_ui->helpWelcome->setText(m_ui->helpWelcome->text().arg(AppInfo::kInfo.maker));
}

CHelpPage::~CHelpPage() = default;
