#pragma once
// The backup and import buttons: file dialogs around ExportSettings and ImportSettings.
#include "Clock.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;
class ParamFill;
class ParamValues;

namespace SettingsActions {

enum class ImportOutcome { Cancelled, Imported, Invalid, OpenFailed, Abandoned };

enum class DialogKind { Backup, Import };

// Gives the full path the user chose, or an empty text when the dialog was cancelled.
// Without one set, the file dialogs below are shown; tests supply paths through it.
using PathProvider = std::function<QString(QWidget* parent, DialogKind kind)>;
void SetPathProvider(PathProvider provider);

// The local time the backup writes on its last line; without one set, the current time.
// Tests fix it to compare a backup byte for byte.
void SetClock(Clock clock);

// Sets up the file dialog of a button: title, "ini files (*.ini)" filter, default suffix
// "ini", proposed name "gprs.ini" in the current directory; the backup dialog saves and
// asks before replacing a file, the import dialog opens an existing file.
void SetUpDialog(QFileDialog& dialog, DialogKind kind);

// Asks for a path and writes the settings file of the value that values() gives (called
// only once a path was chosen: the window collects its pages then); true when a file was
// written. A file that cannot be written is reported in an error box naming the path and
// the reason.
bool Backup(QWidget* parent, const std::function<ParamValues()>& values);
// Asks for a file and fills it into a value (the window then shows the fill's steps). A file that cannot be read is
// reported in an error box; the caller tells the user about an invalid file. When proceed is given and answers false
// once the file is chosen, nothing is read: Abandoned.
ImportOutcome Import(QWidget* parent, ParamFill& fill, const std::function<bool()>& proceed = {});

}  // namespace SettingsActions
