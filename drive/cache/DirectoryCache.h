#pragma once

#include "core/http/CancelToken.h"
#include "core/records/RemoteItem.h"
#include "drive/filesystem/KeyNames.h"
#include "drive/service/Lifetime.h"
#include "drive/staging/KeyChanges.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPromise>
#include <chrono>
#include <memory>
#include <optional>

namespace brisquel {

class S3Client;

struct DirectoryEntry {
    QByteArray name;
    RemoteItem item;
};

// Folders as the delimiter listing gives them, page by page, with the size, time and ETag the
// listing holds: nothing is asked per entry. Folder markers and common prefixes are folders; a
// name that is both a folder and a file shows the folder. A listing is kept for a short time,
// which answers lookups, failed ones included; callers that ask for a folder while it is being
// listed share that listing. While changes of the mount to keys of a folder are pending, what
// they leave wins over the listing (KeyChanges). Lives on the Qt thread.
class DirectoryCache {
public:
    static constexpr int pageSize = 1000;

    // client and changes outlive this object.
    DirectoryCache(S3Client &client, const KeyChanges &changes, std::chrono::milliseconds keepFor);

    QCoro::Task<QList<DirectoryEntry>> entries(QString folderKey, CancelToken cancel);
    // Nothing when the folder has no entry of that name.
    QCoro::Task<std::optional<RemoteItem>> find(QString folderKey, QByteArray name, CancelToken cancel);
    // The entry while the folder's listing is kept; nothing when it is not kept or has no such entry.
    std::optional<RemoteItem> keptEntry(const QString &folderKey, const QByteArray &name) const;
    // An object the drive put in the bucket goes into its folder's listing, kept or under way,
    // so that a folder being written into is not listed again after every file.
    void put(const RemoteItem &item);
    // An object or folder ("/" at the end) the drive removed from the bucket leaves its folder's
    // listing, kept or under way.
    void removed(const QString &key);
    // A folder the drive made where nothing was: it shows in its parent and is known to be empty.
    void made(const RemoteItem &folder);
    // After a change in the folder: its next caller lists it again.
    void forget(const QString &folderKey);
    // After the working-set signal: every folder is listed again.
    void forgetAll();
    // For work that changes the cache after its own co_await.
    const Lifetime &lifetime() const { return m_lifetime; }

private:
    using Clock = std::chrono::steady_clock;
    struct Listing {
        QList<DirectoryEntry> entries;
        QHash<QByteArray, qsizetype> byName;
        Clock::time_point listedAt;
    };

    QCoro::Task<const Listing *> listing(QString folderKey, CancelToken cancel);
    const Listing *kept(const QString &folderKey) const;
    QCoro::Task<Listing> listAll(QString folderKey, CancelToken cancel);
    void add(Listing &listing, DirectoryEntry entry);
    void replace(Listing &listing, const RemoteItem &item);
    void drop(Listing &listing, const QString &key);
    void apply(Listing &listing, const QString &key, const KeyChanges::Outcome &outcome);
    // The listing with what pending changes leave in it.
    Listing withPending(const Listing &listing, const QString &folderKey);
    void dropExpired();

    S3Client &m_client;
    const KeyChanges &m_changes;
    std::chrono::milliseconds m_keepFor;
    QHash<QString, Listing> m_listings;
    QHash<QString, std::shared_ptr<QPromise<void>>> m_listing; // under way
    // Changes made while a folder was listed, which the listing under way may not show.
    QHash<QString, QList<std::pair<QString, KeyChanges::Outcome>>> m_changedWhileListed;
    quint64 m_forgets = 0;
    KeyNames m_names;
    Lifetime m_lifetime; // listings run on by themselves
};

} // namespace brisquel
