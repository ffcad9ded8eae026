/*
 * Lists resumable uploads by reading the upload id out of each UUID-named progress file, and
 * removes a file only while it still holds the id read earlier.
 */
#include "core/upload/SavedUploads.h"

#include "core/records/UuidText.h"
#include "core/upload/MultipartProgress.h"

#include <QDir>
#include <QFile>

namespace brisquel {

namespace {

std::optional<QString> uploadIdIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<MultipartProgress> progress = MultipartProgress::fromPlist(file.readAll());
    return progress ? std::optional(progress->uploadId) : std::nullopt;
}

} // namespace

QList<SavedUpload> SavedUpload::inDirectory(const QString &directory)
{
    const QString suffix = QStringLiteral(".plist");
    QList<SavedUpload> saved;
    const QDir folder(directory);
    for (const QString &name : folder.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        // Names whose part before .plist is not a UUID are not progress files and are skipped.
        if (!uuidFromText(name.chopped(suffix.size())))
            continue;
        const QString path = folder.filePath(name);
        if (const std::optional<QString> uploadId = uploadIdIn(path))
            saved.append({path, *uploadId});
    }
    return saved;
}

void SavedUpload::forget() const
{
    // The file is read again: if it now names another upload, is gone or no longer parses, the ids
    // differ and the file stays.
    if (uploadIdIn(progressFile) == uploadId)
        QFile::remove(progressFile);
}

} // namespace brisquel
