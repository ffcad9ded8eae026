/*
 * Splits folder prefixes into segments and rebuilds them; parent() is segments() followed by
 * join() of all but the last.
 */
#include "app/browser/FolderPrefix.h"

namespace brisquel::FolderPrefix {

QStringList segments(const QString &prefix)
{
    if (prefix.isEmpty())
        return {};
    const QString path = prefix.endsWith(QLatin1Char('/')) ? prefix.chopped(1) : prefix;
    return path.split(QLatin1Char('/'));
}

QString join(const QStringList &segments, qsizetype count)
{
    if (count <= 0)
        return QString();
    return segments.first(count).join(QLatin1Char('/')) + QLatin1Char('/');
}

QString parent(const QString &prefix)
{
    const QStringList parts = segments(prefix);
    // For "a/b/" the segments are a and b, and join of 1 gives "a/"; for "a/" the count is 0,
    // giving an empty prefix.
    return join(parts, parts.size() - 1);
}

} // namespace brisquel::FolderPrefix
