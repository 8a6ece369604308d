#pragma once
// Placeholder until the page lands: the heading only.
#include <QWidget>

class IPageHost;

class CWorkPage : public QWidget {
    Q_OBJECT
public:
    explicit CWorkPage(IPageHost& host, QWidget* parent = nullptr);

private:
    IPageHost& m_host;
};
