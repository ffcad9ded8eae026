/*
 * Turns bucket keys into local paths and finds free names beside existing files. below joins each
 * key segment onto a base after passing it through PreviewFile::safeFileName. keepBoth counts up
 * "(n)" until the caller's taken test reports a name as free.
 */
#include "app/commands/LocalPaths.h"

#include "app/format/ItemPresentation.h"
#include "app/preview/PreviewFile.h"

#include <QFileInfo>
#include <QStringList>

namespace brisquel::LocalPaths {

QString below(const QString &base, const QString &relativeKey)
{
    QString path = base;
    const QStringList segments = relativeKey.split(QLatin1Char('/'));
    // Example: base "/d" and key "a/b/" split into "a", "b" and "", and the last empty segment is
    // dropped, giving "/d/a/b".
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // A trailing "/" names a folder, not an entry without a name.
        if (i == segments.size() - 1 && segments[i].isEmpty() && i > 0)
            break;
        path += QLatin1Char('/') + PreviewFile::safeFileName(segments[i]);
    }
    return path;
}

QString keepBoth(const QString &path, const std::function<bool(const QString &)> &taken)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    QString suffix;
    if (const QString extension = ItemPresentation::extension(name); !extension.isEmpty()) {
        suffix = QLatin1Char('.') + extension;
        // Example: for "backup.tar.gz" with extension "gz", the rest "backup.tar" ends in ".tar"
        // and 13 > 3 + 4, so the suffix becomes ".tar.gz". The size test keeps a stem, so
        // ".tar.gz" alone keeps only ".gz".
        if (name.chopped(suffix.size()).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)
            && name.size() > suffix.size() + 4)
            suffix.prepend(name.chopped(suffix.size()).right(4));
    }
    const QString stem = name.chopped(suffix.size());
    // Cutting the name off the path keeps the folder's trailing separator.
    const QString folder = path.chopped(name.size());
    // Ends only when taken reports a candidate free.
    for (int n = 1;; ++n) {
        const QString candidate = folder + QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), suffix);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace brisquel::LocalPaths
