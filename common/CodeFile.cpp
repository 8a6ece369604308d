/*
 * Reads and checks a security code from a file's first line: the read is bounded, line ends are
 * stripped, and a missing line end, an empty line or a control character fails with its kind; code
 * is filled only on success.
 */
#include "CodeFile.h"

#include <QFile>
#include <QFileInfo>

namespace CodeFile {

Result<Failure> Read(const QString& path, Code& code)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result<Failure>::Failure(Failure::Unreadable,
                                        QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // One byte more than the longest line tells a file without a line end in it, whatever
    // its size claims.
    const QByteArray line = f.readLine(kLongestLine + 1);
    if (f.error() != QFileDevice::NoError)
        return Result<Failure>::Failure(Failure::Unreadable,
                                        QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // Strips every trailing CR and LF, so "abc\r\n" gives "abc".
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    // Tested on the raw line: a short last line without LF, such as "abc", still passes.
    if (!line.endsWith('\n') && line.size() >= kLongestLine)
        return Result<Failure>::Failure(
            Failure::NoLineEnd,
            QStringLiteral("%1: no line end in the first %2 bytes; not a code file").arg(path).arg(kLongestLine));
    if (text.isEmpty())
        return Result<Failure>::Failure(
            Failure::Empty, QStringLiteral("%1: the first line is empty; it must hold the security code").arg(path));
    // Bytes 0x80 and above pass through the unsigned cast, so non-ASCII codes survive; a tab is
    // rejected.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Result<Failure>::Failure(Failure::ControlCharacter,
                                            QStringLiteral("%1: the first line holds a control character").arg(path));
    code.code = QString::fromLocal8Bit(text);
    code.warning.clear();
    const QFileInfo info(path);
    // A pipe or a device gives no warning.
    if (info.isFile() && (info.permissions() & QFileDevice::ReadOther))
        code.warning
            = QStringLiteral("%1 can be read by every user; keep the security code private (chmod 600 %1)").arg(path);
    return Result<Failure>::Success();
}

}  // namespace CodeFile
