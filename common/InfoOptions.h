#pragma once
// --help and --version of the window programs, answered before any display is needed, so
// they work over ssh and in package checks.
#include <QString>

namespace InfoOptions {

// When argv holds --help/-h or --version/-v, prints the answer on stdout and returns the exit
// code (0); an unknown option prints the usage on stderr and returns 1. Returns -1 when the
// program should start normally. usage is the text after the "Usage:" line.
int Handle(int argc, char* argv[], const char* program, const QString& usage);

}  // namespace InfoOptions
