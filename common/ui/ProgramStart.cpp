#include "ProgramStart.h"

#include "ProgramIcon.h"
#include "ProgramVersion.h"

namespace ProgramStart {

void Describe(const ProgramInfo& info)
{
    QApplication::setApplicationName(info.command);
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    QApplication::setOrganizationName(info.maker);
    QApplication::setDesktopFileName(info.desktopFileName);
    QApplication::setWindowIcon(ProgramIcon(info.icon));
}

}  // namespace ProgramStart
