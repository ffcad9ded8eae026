/*
 * Builds folder listings from paged delimiter requests, keeps each for keepFor, and shapes what
 * callers see: changes the drive reports are written into kept listings and logged for listings
 * under way, and pending KeyChanges are laid over a copy on every read. Callers asking for a
 * folder that is being listed wait on that listing's promise, and the listing coroutines check a
 * Lifetime watch after each await before touching the cache again.
 */
#include "drive/cache/DirectoryCache.h"

#include "core/move/MoveRules.h"
#include "core/s3/S3Client.h"

#include <QCoroFuture>
#include <QScopeGuard>

namespace brisquel {

DirectoryCache::DirectoryCache(S3Client &client, const KeyChanges &changes, std::chrono::milliseconds keepFor)
    : m_client(client), m_changes(changes), m_keepFor(keepFor)
{
}

QCoro::Task<QList<DirectoryEntry>> DirectoryCache::entries(QString folderKey, CancelToken cancel)
{
    const Listing *found = co_await listing(folderKey, cancel);
    // withPending works on a copy, so pending changes never alter the kept listing.
    co_return withPending(*found, folderKey).entries;
}

QCoro::Task<std::optional<RemoteItem>> DirectoryCache::find(QString folderKey, QByteArray name, CancelToken cancel)
{
    const Listing *found = co_await listing(folderKey, cancel);
    const Listing shown = withPending(*found, folderKey);
    auto at = shown.byName.constFind(name);
    if (at == shown.byName.cend())
        co_return std::nullopt;
    co_return shown.entries.at(*at).item;
}

std::optional<RemoteItem> DirectoryCache::keptEntry(const QString &folderKey, const QByteArray &name) const
{
    const Listing *found = kept(folderKey);
    const auto at = found ? found->byName.constFind(name) : QHash<QByteArray, qsizetype>::const_iterator();
    // A missing or expired listing answers nothing rather than starting a request; this method
    // never waits.
    if (!found || at == found->byName.cend())
        return std::nullopt;
    return found->entries.at(*at).item;
}

void DirectoryCache::put(const RemoteItem &item)
{
    const QString folderKey = item.parentKey();
    // A listing under way may already have passed this key; the change is logged and replayed onto
    // it once it ends.
    if (m_listing.contains(folderKey))
        m_changedWhileListed[folderKey].append({item.key, item});
    if (auto kept = m_listings.find(folderKey); kept != m_listings.end())
        replace(*kept, item);
}

void DirectoryCache::removed(const QString &key)
{
    const QString folderKey = MoveRules::folderOf(key);
    if (m_listing.contains(folderKey))
        m_changedWhileListed[folderKey].append({key, std::nullopt});
    if (auto kept = m_listings.find(folderKey); kept != m_listings.end())
        drop(*kept, key);
}

void DirectoryCache::made(const RemoteItem &folder)
{
    put(folder);
    // The new folder is kept as empty and listed now, unless a listing of it is under way, which
    // stores its own result.
    if (!m_listing.contains(folder.key)) {
        Listing empty;
        empty.listedAt = Clock::now();
        m_listings.insert(folder.key, empty);
    }
}

void DirectoryCache::forget(const QString &folderKey)
{
    m_listings.remove(folderKey);
    // A listing under way compares this count before and after its requests to learn that it was
    // forgotten meanwhile.
    ++m_forgets;
}

void DirectoryCache::forgetAll()
{
    m_listings.clear();
    ++m_forgets;
}

QCoro::Task<const DirectoryCache::Listing *> DirectoryCache::listing(QString folderKey, CancelToken cancel)
{
    const Lifetime::Watch cache = m_lifetime.watch();
    if (const Listing *found = kept(folderKey))
        co_return found;
    if (const auto running = m_listing.constFind(folderKey); running != m_listing.cend()) {
        co_await running.value()->future();
        cache.check();
        if (const Listing *found = kept(folderKey))
            co_return found;
        // That listing failed: this caller tries for itself and sees its own error.
    }
    // The promise is registered before the first await, so callers arriving during listAll wait on
    // it instead of listing again.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_listing.insert(folderKey, done);
    // Runs on every exit, exceptions included: clears the entry only if the cache still lives and
    // the entry is still this call's promise, then finishes the promise so waiters resume.
    const auto finished = qScopeGuard([&] {
        if (!cache.ended() && m_listing.value(folderKey) == done)
            m_listing.remove(folderKey);
        done->finish();
    });
    const quint64 forgetsBefore = m_forgets;
    // A new log starts here, so changes reported before this listing began are not replayed onto
    // it.
    m_changedWhileListed.remove(folderKey);
    Listing fresh = co_await listAll(folderKey, cancel);
    cache.check();
    // Changes reported while the pages were fetched are replayed in the order they came.
    for (const auto &[key, outcome] : m_changedWhileListed.take(folderKey))
        apply(fresh, key, outcome);
    // A change made while it was listed may be missing from it: it answers only this caller.
    if (m_forgets != forgetsBefore)
        fresh.listedAt = Clock::time_point();
    dropExpired();
    // Callers read through this pointer right after the await, before m_listings can change again.
    co_return &*m_listings.insert(folderKey, std::move(fresh));
}

const DirectoryCache::Listing *DirectoryCache::kept(const QString &folderKey) const
{
    const auto found = m_listings.constFind(folderKey);
    // Kept for strictly less than keepFor: with 2000 ms, a listing 1999 ms old answers and one
    // 2000 ms old does not, matching dropExpired.
    if (found != m_listings.cend() && Clock::now() - found->listedAt < m_keepFor)
        return &*found;
    return nullptr;
}

QCoro::Task<DirectoryCache::Listing> DirectoryCache::listAll(QString folderKey, CancelToken cancel)
{
    const Lifetime::Watch cache = m_lifetime.watch();
    Listing listing;
    std::optional<QString> next;
    do {
        S3XML::ListPage page = co_await m_client.list(folderKey, QStringLiteral("/"), next, pageSize, cancel);
        cache.check();
        for (RemoteItem &item : page.items) {
            if (item.key == folderKey)
                continue; // the folder's own marker
            // Keys for which KeyNames gives no entry name of this folder are left out of the
            // listing.
            if (std::optional<QByteArray> name = m_names.entryName(folderKey, item.key))
                add(listing, DirectoryEntry{*name, std::move(item)});
        }
        // Pages follow each other through the continuation value until the service gives none.
        next = page.next;
    } while (next);
    listing.listedAt = Clock::now();
    co_return listing;
}

void DirectoryCache::add(Listing &listing, DirectoryEntry entry)
{
    // The first entry of a name keeps its place; a later one takes it over only when it is a
    // folder, so a file listed after a folder of the same name is dropped, and a folder listed
    // after a file replaces it.
    auto same = listing.byName.constFind(entry.name);
    if (same == listing.byName.cend()) {
        listing.byName.insert(entry.name, listing.entries.size());
        listing.entries.append(std::move(entry));
    } else if (entry.item.isFolder) {
        listing.entries[*same] = std::move(entry);
    }
}

void DirectoryCache::replace(Listing &listing, const RemoteItem &item)
{
    const std::optional<QByteArray> name = m_names.entryName(item.parentKey(), item.key);
    if (!name)
        return;
    auto same = listing.byName.constFind(*name);
    if (same == listing.byName.cend())
        add(listing, DirectoryEntry{*name, item});
    else if (item.isFolder || !listing.entries.at(*same).item.isFolder)
        listing.entries[*same].item = item;
}

void DirectoryCache::drop(Listing &listing, const QString &key)
{
    const std::optional<QByteArray> name = m_names.entryName(MoveRules::folderOf(key), key);
    if (!name)
        return;
    const auto same = listing.byName.constFind(*name);
    // A file of the folder's name goes, not the folder, and the other way round.
    if (same == listing.byName.cend() || listing.entries.at(*same).item.isFolder != key.endsWith(QLatin1Char('/')))
        return;
    listing.entries.removeAt(*same);
    // removeAt shifts every later index down by one, so byName is rebuilt from the entries.
    listing.byName.clear();
    for (qsizetype at = 0; at < listing.entries.size(); ++at)
        listing.byName.insert(listing.entries.at(at).name, at);
}

void DirectoryCache::apply(Listing &listing, const QString &key, const KeyChanges::Outcome &outcome)
{
    // An outcome holds the item the key ends up as; none means the key is removed.
    if (outcome)
        replace(listing, *outcome);
    else
        drop(listing, key);
}

DirectoryCache::Listing DirectoryCache::withPending(const Listing &listing, const QString &folderKey)
{
    const KeyChanges::Outcomes pending = m_changes.pendingIn(folderKey);
    Listing shown = listing;
    for (auto outcome = pending.cbegin(); outcome != pending.cend(); ++outcome)
        apply(shown, outcome.key(), outcome.value());
    return shown;
}

void DirectoryCache::dropExpired()
{
    const Clock::time_point now = Clock::now();
    // Same bound as kept: a listing exactly keepFor old is removed.
    m_listings.removeIf([&](const auto &kept) { return now - kept.value().listedAt >= m_keepFor; });
}

} // namespace brisquel
