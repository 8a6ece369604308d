#pragma once
// The time source of the server core, the session log and the window's client table. Tests put
// in a fixed clock so times and ages are known.
#include <QDateTime>
#include <functional>

using Clock = std::function<QDateTime()>;

inline QDateTime SystemClock() { return QDateTime::currentDateTime(); }
