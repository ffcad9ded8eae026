/*
 * Works out a listing entry's display name and parent key from its key, and converts the entry to
 * and from a JSON object. For a folder, pathOf drops the one trailing slash before any splitting,
 * so the folder "a/b/" gets the name "b" and the parent "a/". fromJson builds an item only when
 * key, isFolder and size are all present and every optional member that appears can be read. qHash
 * mixes every field, including whether each optional is set, so items that compare equal under the
 * defaulted == hash alike.
 */
#include "core/records/RemoteItem.h"

#include "core/records/JsonMember.h"

#include <QHashFunctions>

namespace brisquel {

namespace {
// The key without the slash that marks a folder.
QString pathOf(const RemoteItem &item)
{
    if (item.isFolder && item.key.endsWith(QLatin1Char('/')))
        return item.key.chopped(1);
    return item.key;
}
} // namespace

QString RemoteItem::name() const
{
    // Empty pieces are skipped, so "a//b" gives "b". A folder key of just "/" becomes an empty
    // path, so its name is empty.
    const QStringList pieces = pathOf(*this).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString RemoteItem::parentKey() const
{
    const QString path = pathOf(*this);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The parent keeps its trailing slash: "a/b/c.txt" gives "a/b/". A key with no slash, such as
    // "c.txt", gives an empty parent.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QJsonObject RemoteItem::toJson() const
{
    QJsonObject json{
        {QLatin1String("key"), key},
        {QLatin1String("isFolder"), isFolder},
        {QLatin1String("size"), size},
    };
    writeOptionalDate(json, QLatin1String("modified"), modified);
    writeOptionalString(json, QLatin1String("etag"), etag);
    writeOptionalString(json, QLatin1String("contentType"), contentType);
    return json;
}

std::optional<RemoteItem> RemoteItem::fromJson(const QJsonObject &json)
{
    const auto key = requiredString(json, QLatin1String("key"));
    const auto isFolder = requiredBool(json, QLatin1String("isFolder"));
    const auto size = requiredInteger(json, QLatin1String("size"));
    if (!key || !isFolder || !size)
        return std::nullopt;
    // The optional members start empty and are filled below only when the JSON carries them.
    RemoteItem item{*key, *isFolder, *size, {}, {}, {}};
    if (!readOptionalDate(json, QLatin1String("modified"), item.modified)
        || !readOptionalString(json, QLatin1String("etag"), item.etag)
        || !readOptionalString(json, QLatin1String("contentType"), item.contentType))
        return std::nullopt;
    return item;
}

size_t qHash(const RemoteItem &item, size_t seed)
{
    // Presence is hashed apart from the value, so an absent etag and a present empty etag feed
    // different inputs. This matches ==, which also tells them apart.
    return qHashMulti(seed, item.key, item.isFolder, item.size, item.modified.has_value(),
                      item.modified.value_or(QDateTime()), item.etag.has_value(), item.etag.value_or(QString()),
                      item.contentType.has_value(), item.contentType.value_or(QString()));
}

} // namespace brisquel
