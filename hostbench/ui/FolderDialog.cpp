/*
 * Sends each folder request to the installed handler, or to a real directory dialog when none is
 * set.
 */
#include "FolderDialog.h"

#include <QFileDialog>

namespace FolderDialog {

static Handler& CurrentHandler()
{
    // Built on first use and empty until SetHandler is called.
    static Handler handler;
    return handler;
}

void SetHandler(Handler handler) { CurrentHandler() = std::move(handler); }

QString Choose(QWidget* parent, const QString& caption, const QString& start)
{
    if (CurrentHandler())
        return CurrentHandler()(parent, caption, start);
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

}  // namespace FolderDialog
