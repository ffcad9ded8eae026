/*
 * Turns connection names into mount folders. folderName cleans a name, fitted keeps it within the
 * 255-byte limit of one path component, and choose adds a number while the path is already taken.
 */
#include "drive/service/MountPoints.h"

#include <QDir>

namespace brisquel::MountPoints {

namespace {

constexpr qsizetype nameMax = 255;

// Cuts at a character boundary, so the name stays valid UTF-8.
QString fitted(QString name, qsizetype reserve)
{
    // Chops one character at a time from the end. When the last one is the low half of a surrogate
    // pair, both halves go, so no lone surrogate is left.
    while (name.toUtf8().size() > nameMax - reserve)
        name.chop(name.back().isLowSurrogate() ? 2 : 1);
    return name;
}

} // namespace

QString root(const QSettings &preferences)
{
    const QString chosen = preferences.value(QLatin1String(rootKey)).toString();
    return chosen.isEmpty() ? QDir::homePath() + QStringLiteral("/Brisquel") : chosen;
}

QString folderName(const QString &connectionName)
{
    QString name;
    for (const QChar c : connectionName)
        name += c == u'/' || c.category() == QChar::Other_Control ? u'_' : c;
    name = name.trimmed();
    // Stripping every leading dot also empties "." and "..", which then become "Bucket".
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = fitted(name, 0);
    return name.isEmpty() ? QStringLiteral("Bucket") : name;
}

QString choose(const QString &rootFolder, const QString &connectionName, const QStringList &taken)
{
    const QString base = folderName(connectionName);
    QString path = rootFolder + u'/' + base;
    for (int n = 2; taken.contains(path); ++n) {
        const QString suffix = QStringLiteral(" %1").arg(n);
        // The base is shortened by the suffix's byte count, 2 for " 2", so base and suffix
        // together stay within 255 bytes.
        path = rootFolder + u'/' + fitted(base, suffix.toUtf8().size()) + suffix;
    }
    return path;
}

} // namespace brisquel::MountPoints
