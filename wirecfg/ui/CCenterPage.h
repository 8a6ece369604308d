#pragma once
// Placeholder until the page lands: the heading only.
#include <QWidget>

class IPageHost;

class CCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit CCenterPage(IPageHost& host, QWidget* parent = nullptr);

private:
    IPageHost& m_host;
};
