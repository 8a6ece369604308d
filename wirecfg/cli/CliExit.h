#pragma once
// wirecfg-cli's exit codes, as --help and the manual page list them.
enum CliExit : int {
    kExitDone = 0,  // done; no difference
    kExitUsage = 1,  // usage error, or an invalid settings file or code file
    kExitPort = 2,  // the port cannot be opened (or is busy, or is no serial port), or went away
    kExitDifferent = 3,  // diff found differences
    kExitRefused = 4,  // the device refused, or left configuration mode
    kExitTimedOut = 5,  // no configuration mode within --wait, or no reply in time
    kExitMismatch = 6,  // the verify read-back differs from the file; nothing saved
    kExitTestFailed = 7,  // the network test failed
    kExitOutput = 8,  // the result could not be written (the backup file or standard output)
    kExitSignal = 128,  // plus the signal's number: stopped by SIGINT, SIGTERM or SIGHUP
};
