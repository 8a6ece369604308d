#!/bin/sh
# The strip of the package's programs, as Debian's dh_strip does it: the symbols, and also the
# compiler's version notes (.comment, .note) that nothing reads at run time. CMake calls it as
# CMAKE_STRIP with the file to strip.
exec strip --remove-section=.comment --remove-section=.note "$@"
