#pragma once
// Placeholder until the page lands: the heading only.
#include <QWidget>

class IPageHost;

class CUserPage : public QWidget {
    Q_OBJECT
public:
    explicit CUserPage(IPageHost& host, QWidget* parent = nullptr);

    // Forgets the remembered texts of the user phone and password (after a login).
    void ClearRememberedUserTexts() {}

private:
    IPageHost& m_host;
};
