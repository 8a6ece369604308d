#pragma once
// Small helpers shared by the fuzz targets.
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// Some Qt parts (codecs through ICU, QFile) expect an application object; one for the process.
inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Splits the input into pieces at each 0xFF 0x00 pair: the pieces stand for what arrives
// between pauses (batches, chunks). Neither byte pair occurs in ASCII replies, and libFuzzer
// finds the separator from the seeds.
inline QList<QByteArray> Pieces(const uint8_t* data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (;;) {
        const qsizetype sep = all.indexOf(QByteArrayLiteral("\xff\x00"), start);
        if (sep < 0) {
            pieces << all.mid(start);
            return pieces;
        }
        pieces << all.mid(start, sep - start);
        start = sep + 2;
    }
}

// A property of the code under test that must hold for every input; a failure is a finding.
inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz property failed: %s\n", what);
        std::abort();
    }
}

}  // namespace FuzzSupport
