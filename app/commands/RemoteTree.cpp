/*
 * Lists bucket prefixes page by page and uses those listings to tell which of a set of keys
 * already exist. A few listings then stand for one request per key when an upload batch is
 * checked.
 */
#include "app/commands/RemoteTree.h"

#include "app/browser/FolderLoader.h"
#include "core/s3/S3Client.h"

namespace brisquel::RemoteTree {

QCoro::Task<QList<RemoteItem>> list(S3Client &client, QString prefix, bool deep, CancelToken cancel)
{
    QList<RemoteItem> items;
    // With "/" as delimiter, keys below the next slash come back as folder entries; with none,
    // every key of the subtree comes back.
    const std::optional<QString> delimiter = deep ? std::nullopt : std::optional<QString>(QStringLiteral("/"));
    std::optional<QString> continuation;
    // Each page's next token is passed back until a page has none.
    do {
        const S3XML::ListPage page =
            co_await client.list(prefix, delimiter, continuation, FolderLoader::pageSize, cancel);
        items.append(page.items);
        continuation = page.next;
    } while (continuation);
    co_return items;
}

QCoro::Task<QSet<QString>> existing(S3Client &client, QSet<QString> keys, QStringList flatPrefixes,
                                    QStringList deepPrefixes)
{
    QSet<QString> found;
    const auto collect = [&](const QList<RemoteItem> &items) {
        for (const RemoteItem &item : items) {
            // Folder entries are skipped, so a folder never counts as an existing file.
            if (!item.isFolder && keys.contains(item.key))
                found.insert(item.key);
        }
    };
    // A failed listing throws out of existing, so one bad prefix ends the whole check.
    for (const QString &prefix : flatPrefixes)
        collect(co_await list(client, prefix, false));
    for (const QString &prefix : deepPrefixes)
        collect(co_await list(client, prefix, true));
    co_return found;
}

} // namespace brisquel::RemoteTree
