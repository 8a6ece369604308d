#pragma once
// The start of a window program up to its first paint. Each start program builds one window
// the way its program's main() does, shows it, and at the end of the window's first paint
// prints "painted <ns since main> <peak RSS KiB> <RSS KiB>" and exits. bench_startup runs them.
#include "BenchCommon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace Bench {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : m_clock(clock) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Runs once this paint and the paints of the children in the same pass are done.
            QTimer::singleShot(0, [this] {
                std::printf("painted %lld %lld %lld\n", static_cast<long long>(m_clock.nsecsElapsed()),
                            static_cast<long long>(PeakRssKiB()), static_cast<long long>(RssKiB()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    bool m_seen = false;
};

}  // namespace Bench
