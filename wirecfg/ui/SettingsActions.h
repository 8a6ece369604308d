#pragma once
// The backup and import buttons: file dialogs around ExportSettings and ImportSettings.
class QWidget;
class IParamStore;

namespace SettingsActions {

enum class ImportOutcome { Cancelled, Imported, Invalid, OpenFailed };

// Asks for a path and writes the settings file; true when a file was written.
bool Backup(QWidget* parent, IParamStore& params);
// Asks for a file and loads it into the pages.
ImportOutcome Import(QWidget* parent, IParamStore& params);

}  // namespace SettingsActions
