/*
 * Runs a nested event loop that ends when Finish is called or when an optional timer fires. m_loop
 * points at the loop that is running, so Finish can quit it.
 */
#include "ModalWait.h"

#include <QTimer>

#include <utility>

bool ModalWait::Run(int limitMs, Input input)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    bool expired = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    if (limitMs >= 0)
        limit.start(limitMs);
    // A Run nested on the same object saves the outer loop and restores it on return, so Finish
    // reaches the enclosing wait again.
    QEventLoop* outer = std::exchange(m_loop, &loop);
    loop.exec(input == Input::Held ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    m_loop = outer;
    return !expired;
}

void ModalWait::Finish()
{
    if (m_loop)
        m_loop->quit();
}

void ModalWait::Pause(int ms)
{
    ModalWait wait;
    wait.Run(ms, Input::Held);
}
