#pragma once
// One serial device for one process, however its path is written: a lock per device number
// (major:minor), not per spelling, so "./tty" and "/dev/pts/3", a second node made for the
// same device, or a superuser (whom exclusive tty mode does not stop) still find it taken.
// Also tells whether a path names a serial line at all. Unix only; elsewhere it lets every
// path through and locks nothing.
#include "Result.h"

#include <QString>

enum class DeviceFailure {
    Missing,  // no such file
    NotSerial,  // not a serial line: a regular file, a FIFO, /dev/null, a console, this program's terminal
    Busy,  // another process holds the device's lock
    Failed,  // the lock could not be taken for another reason
};

// Whether path (links followed) names a character device that can be a serial line: not a
// memory device such as /dev/null, not /dev/tty, the console, /dev/ptmx or a virtual
// console, and not the terminal this program runs in. The text says what it is instead.
Result<DeviceFailure> CheckSerialDevice(const QString& path);

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of the device that path names (links followed). The lock is a file
    // named after the device number in the system's lock folder (/run/lock, else /var/lock,
    // else /tmp), held with flock: it ends with the process, so no stale lock is left.
    Result<DeviceFailure> Acquire(const QString& path);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
