/*
 * Runs the backup and import buttons: each asks for a path, either from a provider set by
 * SetPathProvider or from a file dialog set up by SetUpDialog, then hands it to the export or
 * import code and turns the result into an error box or an outcome. The provider and the clock
 * live in function-local statics shared by the whole process and replaced by the setters.
 */
#include "SettingsActions.h"

#include "AppInfo.h"
#include "ExportSettings.h"
#include "ImportSettings.h"
#include "MsgBox.h"
#include "ParamValues.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>

namespace SettingsActions {

namespace {

PathProvider& CurrentProvider()
{
    // It starts empty, which AskForPath takes as no provider set.
    static PathProvider provider;
    return provider;
}

Clock& CurrentClock()
{
    static Clock clock = SystemClock;
    return clock;
}

QString AskForPath(QWidget* parent, DialogKind kind)
{
    // A set provider answers directly and no dialog is shown; whatever text it gives is used, an
    // empty one meaning cancelled.
    if (CurrentProvider())
        return CurrentProvider()(parent, kind);
    QFileDialog dialog(parent);
    SetUpDialog(dialog, kind);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

}  // namespace

void SetPathProvider(PathProvider provider) { CurrentProvider() = std::move(provider); }

void SetClock(Clock clock) { CurrentClock() = std::move(clock); }

void SetUpDialog(QFileDialog& dialog, DialogKind kind)
{
    const bool backup = kind == DialogKind::Backup;
    dialog.setWindowTitle(backup ? QStringLiteral("请选择备份文件存放路径:")
                                 : QStringLiteral("请选择需要导入的配置文件："));
    dialog.setAcceptMode(backup ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(backup ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilter(QStringLiteral("ini files (*.ini)"));
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(QStringLiteral("gprs.ini"));
}

bool Backup(QWidget* parent, const std::function<ParamValues()>& values)
{
    const QString path = AskForPath(parent, DialogKind::Backup);
    if (path.isEmpty())
        return false;
    // SetClock can store an empty function, so the current time is used in that case too.
    const QDateTime stamp = CurrentClock() ? CurrentClock()() : SystemClock();
    const Result<> exported = ExportSettings(path, values(), stamp, AppInfo::kInfo.webAddress);
    if (!exported)
        MsgBox::Error(parent, exported.error());
    return exported.ok();
}

ImportOutcome Import(QWidget* parent, ParamFill& fill, const std::function<bool()>& proceed)
{
    const QString path = AskForPath(parent, DialogKind::Import);
    if (path.isEmpty())
        return ImportOutcome::Cancelled;
    if (proceed && !proceed())
        return ImportOutcome::Abandoned;
    const Result<ImportFailure> imported = ImportSettings(path, fill);
    if (imported)
        return ImportOutcome::Imported;
    // An invalid file returns without a box, leaving the message to the caller; only a failure to
    // open reaches the error box below.
    switch (imported.kind()) {
    case ImportFailure::Invalid: return ImportOutcome::Invalid;
    case ImportFailure::OpenFailed: break;
    }
    MsgBox::Error(parent, imported.error());
    return ImportOutcome::OpenFailed;
}

}  // namespace SettingsActions
