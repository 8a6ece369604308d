#include "SettingsActions.h"

// Filled in with the settings file support; until then the buttons do nothing.
namespace SettingsActions {

bool Backup(QWidget*, IParamStore&)
{
    return false;
}

ImportOutcome Import(QWidget*, IParamStore&)
{
    return ImportOutcome::Cancelled;
}

}  // namespace SettingsActions
