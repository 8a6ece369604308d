#pragma once
// Fixed help text shown before login and on the last tab.
#include <QWidget>
#include <memory>

namespace Ui {
class CHelpPage;
}

class CHelpPage : public QWidget {
    Q_OBJECT
public:
    explicit CHelpPage(QWidget* parent = nullptr);
    ~CHelpPage() override;

private:
    std::unique_ptr<Ui::CHelpPage> m_ui;
};
