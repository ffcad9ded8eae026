#include "app/format/ItemPresentation.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

namespace brisquel::ItemPresentation {

namespace {

bool hasMediaType(const QMimeType &type, QLatin1StringView mediaType)
{
    if (type.name().startsWith(mediaType))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(),
                       [&](const QString &ancestor) { return ancestor.startsWith(mediaType); });
}

// Compressed and bundled formats. Office documents are zip files underneath but read as
// documents, so subclasses of these do not count.
bool isArchive(const QMimeType &type)
{
    static const QStringList archives{
        QStringLiteral("application/zip"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-lz4"),
        QStringLiteral("application/zstd"),
        QStringLiteral("application/x-compress"),
        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/x-apple-diskimage"),
        QStringLiteral("application/x-iso9660-image"),
    };
    if (archives.contains(type.name()))
        return true;
    const QStringList aliases = type.aliases();
    return std::any_of(aliases.cbegin(), aliases.cend(), [](const QString &alias) { return archives.contains(alias); });
}

QString imageForExtension(const QString &extension)
{
    static const QMimeDatabase database;
    const QMimeType type = extension.isEmpty()
        ? database.mimeTypeForName(QStringLiteral("application/octet-stream"))
        : database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (hasMediaType(type, QLatin1StringView("image/")))
        return QStringLiteral("photo");
    if (hasMediaType(type, QLatin1StringView("video/")))
        return QStringLiteral("film");
    if (hasMediaType(type, QLatin1StringView("audio/")))
        return QStringLiteral("waveform");
    if (type.inherits(QStringLiteral("application/pdf")))
        return QStringLiteral("doc.richtext");
    if (isArchive(type))
        return QStringLiteral("doc.zipper");
    // Source code in every language the database knows is a subclass of plain text.
    if (hasMediaType(type, QLatin1StringView("text/")))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

} // namespace

QString extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

QString kind(const RemoteItem &item)
{
    if (item.isFolder)
        return QStringLiteral("Folder");
    const QString ext = extension(item.name());
    return ext.isEmpty() ? QStringLiteral("File") : ext.toUpper();
}

QString systemImage(const RemoteItem &item)
{
    if (item.isFolder)
        return QStringLiteral("folder.fill");
    // The lookup is by extension alone; a listing of many files shares a handful of them.
    static QHash<QString, QString> byExtension;
    const QString ext = extension(item.name()).toLower();
    auto found = byExtension.constFind(ext);
    if (found == byExtension.constEnd())
        found = byExtension.insert(ext, imageForExtension(ext));
    return *found;
}

QString displayName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("(no name)") : name;
}

} // namespace brisquel::ItemPresentation
