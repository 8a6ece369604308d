// dtusim's command handling: the input, in chunks as a serial line delivers them, goes to a
// logged-in device in configuration mode (re-entered after a save or quit). The stored state
// must round-trip through the state file's text.
#include "CommandHandler.h"
#include "DeviceModel.h"
#include "FuzzSupport.h"
#include "StateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::EnsureApp();
    DeviceModel model;
    StateFile store;  // in memory
    DeviceOptions options;
    CommandHandler handler(&model, &store, options);
    handler.EnterConfigMode();
    handler.Receive("QK+LOGIN=" + options.securityCode + "\r\n");
    for (const QByteArray& chunk : FuzzSupport::Pieces(data, size)) {
        if (!handler.InConfigMode())
            handler.EnterConfigMode();
        for (const CommandHandler::Outcome& outcome : handler.Receive(chunk))
            FuzzSupport::Check(outcome.reply.isEmpty() || outcome.reply.endsWith("\r\n"), "replies end with CR LF");
    }
    handler.ExpirePartialLine();

    DeviceModel reloaded;
    int rejected = 0;
    StateFile::Apply(StateFile::Serialize(model), &reloaded, &rejected);
    FuzzSupport::Check(rejected == 0, "stored lines are accepted again");
    FuzzSupport::Check(reloaded == model, "state file round trip");
    return 0;
}
