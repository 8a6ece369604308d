// ImportSettings on arbitrary files: the input is written to a file in /dev/shm and imported
// into a value of the parameters. An invalid file must leave the value untouched.
#include "FuzzSupport.h"
#include "ImportSettings.h"
#include "ParamFill.h"

#include <QFile>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    static const QString path = QStringLiteral("/dev/shm/dtu-fuzz-import-%1.ini").arg(::getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ParamValues values;
    ParamFill fill(values);
    const Result<ImportFailure> result = ImportSettings(path, fill);
    FuzzSupport::Check(result || result.kind() != ImportFailure::OpenFailed, "a written file opens");
    if (!result)
        FuzzSupport::Check(fill.Steps().isEmpty() && values == ParamValues(), "an invalid file changes nothing");
    return 0;
}
