#pragma once
// The one nested event loop of the session and its widget-free drivers. A paced sequence
// pauses in it between its lines (user input held back, as behind a blocking pause, while
// timers, the serial link and painting go on), and the command line waits in it for the
// session's events until one decides or a limit passes. Anything that runs in it may start a
// pass of the reply handling; see DeviceSession for what a pass nested in a wait sees.
#include <QEventLoop>

class ModalWait {
public:
    enum class Input {
        Held,  // user input waits until the wait ends
        Passed,  // everything is handled
    };

    // Runs the event loop until Finish() or until limitMs pass (a negative limit: none).
    // True when finished, false when the limit passed.
    bool Run(int limitMs, Input input = Input::Passed);
    // Ends the running wait; nothing when none runs.
    void Finish();
    bool Running() const { return m_loop != nullptr; }

    // A blocking pause of ms milliseconds with user input held back.
    static void Pause(int ms);

private:
    QEventLoop* m_loop = nullptr;  // the running wait's loop
};
