// The reference start: a bare Qt dialog (a label, an edit and a button) up to its first paint.
#include "StartupHarness.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bare"));
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("数据"), &dialog));
    layout->addWidget(new QLineEdit(&dialog));
    layout->addWidget(new QPushButton(QStringLiteral("确定"), &dialog));
    Bench::FirstPaint watch(clock);
    dialog.installEventFilter(&watch);
    dialog.show();
    return app.exec();
}
