/*
 * Stores the parameter text either in the file at m_path or, when the path is empty, in m_memory.
 * Load builds a new model from factory defaults plus the stored lines and copies it out only when
 * the read succeeds. Save writes the text from Serialize, but refuses while m_keepFile, set by the
 * last Load, is true. Apply reads the format that Serialize writes.
 */
#include "StateFile.h"

#include "DeviceModel.h"

#include <QFile>
#include <QSaveFile>

namespace {
// The header starts with '#', so Apply skips it on load.
constexpr char kHeader[] = "# dtusim parameters: KEY=VALUE in written form, applied in order\n";
}

StateFile::StateFile(const QString& path) : m_path(path) {}

Result<> StateFile::Load(DeviceModel* model, int* rejected)
{
    int refused = 0;
    DeviceModel loaded;
    // Defaults are set first, so any key missing from the storage keeps its factory value.
    loaded.RestoreFactoryDefaults();
    if (m_path.isEmpty()) {
        Apply(m_memory, &loaded, &refused);
    } else {
        QFile file(m_path);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                // Setting the flag here makes a later Save refuse to replace a file whose contents
                // were never seen.
                m_keepFile = true;
                return Result<>::Failure(file.errorString());
            }
            const QByteArray text = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                m_keepFile = true;
                return Result<>::Failure(file.errorString());
            }
            Apply(text, &loaded, &refused);
        }
    }
    // A clean read clears the flag again; with storage in memory, refused lines never block Save.
    m_keepFile = refused > 0 && IsPersistent();
    *model = loaded;
    if (rejected)
        *rejected = refused;
    return Result<>::Success();
}

Result<> StateFile::Save(const DeviceModel& model)
{
    const QByteArray text = Serialize(model);
    if (m_path.isEmpty()) {
        m_memory = text;
        return Result<>::Success();
    }
    if (m_keepFile)
        return Result<>::Failure(QStringLiteral("%1 was not read whole; it is left as it is").arg(m_path));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPermissions))
        return Result<>::Failure(file.errorString());
    file.write(text);
    // With QSaveFile the old file is replaced only when commit succeeds, so a failed write leaves
    // the previous parameters in place.
    if (!file.commit())
        return Result<>::Failure(file.errorString());
    return Result<>::Success();
}

QByteArray StateFile::Serialize(const DeviceModel& model)
{
    QByteArray text(kHeader);
    for (const auto& [key, value] : model.WrittenForms())
        text += key + '=' + value + '\n';
    return text;
}

void StateFile::Apply(const QByteArray& text, DeviceModel* model, int* rejected)
{
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // eq > 0 rejects lines with no '=' and lines with an empty key. Only the first '=' splits
        // the line, so "KEY=a=b" sets KEY to "a=b".
        const bool ok = eq > 0 && model->Set(line.left(eq), line.mid(eq + 1));
        if (!ok && rejected)
            ++*rejected;
    }
}
