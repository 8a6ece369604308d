#pragma once
// Fixed help text shown before login and on the last tab.
#include <QWidget>

class CHelpPage : public QWidget {
    Q_OBJECT
public:
    explicit CHelpPage(QWidget* parent = nullptr);
};
