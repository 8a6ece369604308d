// The reply dispatcher fed arbitrary batches. Each piece of the input is one batch; a batch
// that raises a notice runs the next batch inside the notice, as the window's nested message
// loop can, so the re-entrant path is covered too.
#include "FuzzSupport.h"
#include "RecordingTarget.h"
#include "ReplyDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    const QList<QByteArray> batches = FuzzSupport::Pieces(data, size);
    RecordingTarget window;
    ReplyDispatcher dispatcher(window);
    qsizetype next = 0;
    std::function<void(const QString&)> nested;
    nested = [&](const QString&) {
        if (next < batches.size())
            dispatcher.ProcessBatch(batches.at(next++));
        window.onNotice = nested;
    };
    window.onNotice = nested;
    while (next < batches.size())
        dispatcher.ProcessBatch(batches.at(next++));
    // Every line sent in reply is a whole command line.
    FuzzSupport::Check(window.sent.isEmpty() || window.sent.endsWith("\r\n"), "sent lines end with CR LF");
    return 0;
}
