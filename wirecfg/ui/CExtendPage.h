#pragma once
// Placeholder until the page lands: the heading only.
#include <QWidget>

class IPageHost;

class CExtendPage : public QWidget {
    Q_OBJECT
public:
    explicit CExtendPage(IPageHost& host, QWidget* parent = nullptr);

private:
    IPageHost& m_host;
};
