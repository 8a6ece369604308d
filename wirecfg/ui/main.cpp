#include "CConfigMainDlg.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wirecfg"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    CConfigMainDlg dialog;
    dialog.show();
    return app.exec();
}
