/*
 * Moves or copies storage keys in three stages. Every item is first checked for placement rules
 * and name clashes. Each item is then expanded into objects, where a folder becomes every key
 * under its prefix plus its marker. Run copies these in batches, sorts each result into copied,
 * marker, vanished or left, and in move mode deletes sources in groups. Folder markers are deleted
 * at the end, and only for folders that kept none of their content. The first error is kept in the
 * report, and it stops new batches from starting.
 */
#include "core/move/KeyMover.h"

#include "core/s3/S3Client.h"

#include <vector>

namespace brisquel {

namespace {

struct Entry {
    QString source;
    QString destination;
    qint64 size = 0;
};

bool isMarker(const QString &key)
{
    return key.endsWith(QLatin1Char('/'));
}

QCoro::Task<bool> isHeld(S3Client &client, QString key, CancelToken cancel)
{
    try {
        // Only noSuchKey counts as absent; every other error reaches the caller.
        co_await client.head(key, cancel);
        co_return true;
    } catch (const StorageError &error) {
        if (error.kind() != StorageError::Kind::noSuchKey)
            throw;
    }
    co_return false;
}

// A file, a folder marker or anything under the folder by that name takes the name.
QCoro::Task<bool> isTaken(S3Client &client, QString key, CancelToken cancel)
{
    // Both "a/b" and "a/b/" give path "a/b" and folder "a/b/", so a file, a marker or any content
    // under that folder counts as a clash.
    const QString path = isMarker(key) ? key.chopped(1) : key;
    const QString folder = path + QLatin1Char('/');
    if (co_await isHeld(client, path, cancel) || co_await isHeld(client, folder, cancel))
        co_return true;
    // One listed item is enough to prove the folder holds something.
    const S3XML::ListPage page = co_await client.list(folder, std::nullopt, std::nullopt, 1, cancel);
    co_return !page.items.isEmpty();
}

QCoro::Task<std::optional<QString>> refusalOf(S3Client &client, QList<MoveItem> items, CancelToken cancel)
{
    // Every rule check runs before any request, so a rule refusal costs no network call.
    for (const MoveItem &item : items) {
        if (const std::optional<QString> problem = MoveRules::placementProblem(item))
            co_return problem;
    }
    // The first destination that is taken refuses the whole job.
    for (const MoveItem &item : items) {
        if (co_await isTaken(client, item.destination(), cancel))
            co_return QStringLiteral("An item named “%1” already exists in that folder.").arg(item.name);
    }
    co_return std::nullopt;
}

// The objects the item stands for; a folder's own marker comes last.
QCoro::Task<QList<Entry>> entriesOf(S3Client &client, MoveItem item, MoveReport &report, CancelToken cancel)
{
    QList<Entry> entries;
    if (!isMarker(item.source)) {
        try {
            const RemoteItem head = co_await client.head(item.source, cancel);
            entries.append({item.source, item.destination(), head.size});
        } catch (const StorageError &error) {
            if (error.kind() != StorageError::Kind::noSuchKey)
                throw;
            // A source that is gone is reported as vanished, not as a failure.
            report.vanished.append(item.source);
        }
        co_return entries;
    }
    const QString destination = item.destination();
    std::optional<QString> next;
    do {
        // Pages of up to 1000 keys are read until no next marker comes back. Each key keeps its
        // part after the source prefix: with source "a/" and destination "b/a/", "a/x" becomes
        // "b/a/x".
        const S3XML::ListPage page = co_await client.list(item.source, std::nullopt, next, 1000, cancel);
        for (const RemoteItem &found : page.items)
            entries.append({found.key, destination + found.key.mid(item.source.size()), found.size});
        next = page.next;
    } while (next);
    if (co_await isHeld(client, item.source, cancel))
        entries.append({item.source, destination, 0});
    co_return entries;
}

class Run {
public:
    Run(S3Client &client, const MoveJob &job, CancelToken cancel) : m_client(client), m_job(job), m_cancel(cancel) { }

    QCoro::Task<void> copyAll(QList<Entry> entries)
    {
        // Sources that vanished during expansion count in the total and as finished, so progress
        // starts past them.
        m_report.total = int(entries.size()) + int(m_report.vanished.size());
        m_finished = int(m_report.vanished.size());
        // An inFlight below 1 is treated as 1.
        const qsizetype inFlight = std::max(1, m_job.inFlight);
        for (qsizetype from = 0; from < entries.size(); from += inFlight) {
            // This is checked only between batches. After a failure or a cancel, every entry not
            // yet started goes to left.
            if (m_report.failure || m_cancel.isCancelled()) {
                if (!m_report.failure)
                    m_report.failure = StorageError::cancelled();
                for (const Entry &entry : entries.mid(from))
                    m_report.left.append(entry.source);
                break;
            }
            const QList<Entry> batch = entries.mid(from, inFlight);
            std::vector<QCoro::Task<void>> copies;
            for (const Entry &entry : batch)
                copies.push_back(
                    copyObject(m_client, entry.source, entry.size, entry.destination, m_job.sizing, m_cancel));
            // Copies are awaited in batch order, and each result is matched to its source by
            // index.
            for (size_t i = 0; i < copies.size(); ++i)
                co_await settle(std::move(copies[i]), batch.at(qsizetype(i)).source);
            // Copied sources are deleted once enough have gathered, so a long move frees them
            // along the way instead of only at the end.
            if (m_copied.size() >= S3Client::deleteBatchSize)
                co_await deleteCopied();
        }
        // The last copies are deleted before the markers, so left is complete when deleteMarkers
        // checks it.
        co_await deleteCopied();
        co_await deleteMarkers();
    }

    MoveReport &report() { return m_report; }

private:
    QCoro::Task<void> settle(QCoro::Task<void> copy, QString source)
    {
        try {
            co_await std::move(copy);
            (isMarker(source) ? m_markers : m_copied).append(source);
        } catch (const StorageError &error) {
            if (error.kind() == StorageError::Kind::noSuchKey) {
                m_report.vanished.append(source);
            } else {
                m_report.left.append(source);
                if (!m_report.failure)
                    m_report.failure = error;
            }
        }
        // Every settled copy advances progress, whatever its outcome.
        ++m_finished;
        if (m_job.progress)
            m_job.progress(m_finished, m_report.total);
    }

    // Not cancellable: a source whose copy is done goes, or the item would be in both places.
    QCoro::Task<void> deleteSources(QStringList sources)
    {
        // Copy mode deletes nothing, yet still reports the sources as done.
        if (m_job.mode == MoveJob::Mode::copy || sources.isEmpty()) {
            m_report.done.append(sources);
            co_return;
        }
        try {
            co_await m_client.deleteKeys(sources);
            m_report.done.append(sources);
        } catch (const StorageError &error) {
            // A failed delete leaves the whole group in left, even though its copies already
            // exist.
            m_report.left.append(sources);
            if (!m_report.failure)
                m_report.failure = error;
        }
    }

    // The exchange empties the list before the await, so the next batch starts with a fresh list.
    QCoro::Task<void> deleteCopied() { co_await deleteSources(std::exchange(m_copied, {})); }

    // A folder whose content was left keeps its marker, so the folder stays where it was.
    QCoro::Task<void> deleteMarkers()
    {
        QStringList emptied;
        for (const QString &marker : std::as_const(m_markers)) {
            // Marker "a/" is kept when any left key starts with "a/", such as "a/x".
            const bool keptContent = std::any_of(m_report.left.cbegin(), m_report.left.cend(),
                                                 [&](const QString &key) { return key.startsWith(marker); });
            (keptContent ? m_report.left : emptied).append(marker);
        }
        co_await deleteSources(emptied);
    }

    S3Client &m_client;
    const MoveJob &m_job;
    CancelToken m_cancel;
    MoveReport m_report;
    QStringList m_copied;
    QStringList m_markers;
    int m_finished = 0;
};

} // namespace

QCoro::Task<MoveReport> moveKeys(std::shared_ptr<S3Client> client, MoveJob job, CancelToken cancel)
{
    // Run keeps references to client and job. Both live in this coroutine's frame for the whole
    // move.
    Run run(*client, job, cancel);
    QList<Entry> entries;
    try {
        if (std::optional<QString> refusal = co_await refusalOf(*client, job.items, cancel)) {
            run.report().refusal = std::move(refusal);
            co_return run.report();
        }
        for (const MoveItem &item : std::as_const(job.items))
            entries.append(co_await entriesOf(*client, item, run.report(), cancel));
    } catch (const StorageError &error) {
        run.report().failure = error;
        // Nothing has been copied at this point, so every item is reported as left.
        for (const MoveItem &item : std::as_const(job.items))
            run.report().left.append(item.source);
        co_return run.report();
    }
    co_await run.copyAll(entries);
    co_return run.report();
}

} // namespace brisquel
