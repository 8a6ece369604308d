// ImportSettings on arbitrary files: the input is written to a file in /dev/shm and imported
// into the fake page store. An invalid file must leave the pages untouched.
#include "FuzzSupport.h"
#include "ImportSettings.h"
#include "FakeParamStore.h"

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
    FakeParamStore store;
    const Result<ImportFailure> result = ImportSettings(path, store);
    FuzzSupport::Check(result || result.kind() != ImportFailure::OpenFailed, "a written file opens");
    if (!result)
        FuzzSupport::Check(store.calls.isEmpty(), "an invalid file changes nothing");
    return 0;
}
