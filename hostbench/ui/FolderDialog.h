#pragma once
// The one seam through which hostbench asks for a folder, so tests can answer it.
#include <QString>
#include <functional>

class QWidget;

namespace FolderDialog {

// Receives the parent, the caption and the folder shown first; returns the chosen folder or an
// empty text when the user cancels. Without a handler a real QFileDialog is shown.
using Handler = std::function<QString(QWidget*, const QString&, const QString&)>;
void SetHandler(Handler handler);

QString Choose(QWidget* parent, const QString& caption, const QString& start);

}  // namespace FolderDialog
