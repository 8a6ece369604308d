#pragma once
// Placeholder until the page lands: the heading only.
#include <QWidget>

class IPageHost;

class CUserPage : public QWidget {
    Q_OBJECT
public:
    explicit CUserPage(IPageHost& host, QWidget* parent = nullptr);

private:
    IPageHost& m_host;
};
