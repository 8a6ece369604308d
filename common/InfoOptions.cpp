/*
 * Scans argv in order for --help/-h or --version/-v and answers the first one found on stdout; an
 * unknown double-dash option prints the usage on stderr and stops the scan.
 */
#include "InfoOptions.h"

#include "ProgramVersion.h"

#include <cstdio>
#include <cstring>

namespace InfoOptions {

int Handle(int argc, char* argv[], const char* program, const QString& usage)
{
    const QByteArray text = QStringLiteral("Usage: %1 [--help | --version]\n%2")
                                .arg(QString::fromLocal8Bit(program), usage)
                                .toLocal8Bit();
    // argv[0] is skipped; a single-dash word other than -h or -v is ignored here.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::printf("%s %s\n", program, ProgramVersion::kText);
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
            return 0;
        }
        // Qt's own platform options (-platform, -style, ...) pass through to the application.
        if (std::strncmp(arg, "--", 2) == 0) {
            std::fprintf(stderr, "%s: unknown option '%s'\n", program, arg);
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
            return 1;
        }
    }
    // No answer was given, so the caller starts the program.
    return -1;
}

}  // namespace InfoOptions
