/*
 * Serves reads of open objects from block files on disk. read splits a range into per-block
 * pieces, readBlock waits for any fetch a block needs and then reads its file, and fetch starts
 * get on the Qt thread, which performs a conditional ranged GET into the block path and records
 * the file in CacheSpace. A mutex-guarded map of fetches under way makes readers of one block
 * share one fetch and counts read-ahead fetches against maxAhead.
 */
#include "drive/cache/ReadCache.h"

#include "core/errors/FileError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>

namespace brisquel {

ReadCache::ReadCache(QString directory, qint64 limit, int aheadBlocks, S3Client &client, const OnQtThread &qtThread)
    : m_directory(std::move(directory)), m_space(m_directory, limit),
      // Blocks fetched ahead must not push each other out before they are read.
      m_aheadBlocks(static_cast<int>(std::clamp<qint64>(limit / blockSize / 2, 0, aheadBlocks))), m_client(client),
      m_qtThread(qtThread)
{
    m_space.load();
}

Answer<QByteArray> ReadCache::read(OpenObject &file, qint64 offset, qint64 size)
{
    const RemoteItem &item = file.item;
    // For a 10-byte object, a 4096-byte read at offset 8 gives end 10 and returns two bytes.
    const qint64 end = std::min(item.size, offset + size);
    if (offset >= end)
        return {QByteArray(), 0};
    // nextOffset records where this read ends; when the previous read ended where this one starts,
    // past the first byte, the reads are sequential, so the current block's fetch and the
    // following blocks' read-ahead start now.
    if (file.nextOffset.exchange(end) == offset && offset > 0) {
        fetch(item, block(item, offset / blockSize), false);
        readAhead(item, offset / blockSize + 1);
    }
    QByteArray bytes;
    for (qint64 at = offset; at < end;) {
        const qint64 index = at / blockSize;
        const qint64 within = at - index * blockSize;
        // At offset 1572864 with 1 MiB blocks, index is 1 and within is 524288, so at most 524288
        // bytes come from that block.
        const qint64 wanted = std::min(end - at, blockSize - within);
        const Answer<QByteArray> part = readBlock(item, block(item, index), within, wanted);
        // The first failing block ends the read with its error; bytes gathered so far are dropped.
        if (!part.value)
            return part;
        bytes += *part.value;
        at += wanted;
    }
    return {bytes, 0};
}

ReadCache::Block ReadCache::block(const RemoteItem &item, qint64 index) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(item.key.toUtf8());
    // The NUL separates key from ETag in the hash; a new ETag gives a new folder, so blocks of an
    // older version are never read for a newer one.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(item.etag.value_or(QString()).toUtf8());
    return Block{m_directory + QLatin1Char('/') + QLatin1String(hash.result().toHex()) + QLatin1Char('/')
                     + QString::number(index),
                 S3Client::ByteRange{index * blockSize, std::min(item.size, (index + 1) * blockSize)}};
}

Answer<QByteArray> ReadCache::readBlock(const RemoteItem &item, const Block &wanted, qint64 within, qint64 size)
{
    // A block may be evicted between its fetch and its read: it is fetched once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A non-empty Pending means a fetch is under way for this block, either joined or just
        // started.
        if (const OnQtThread::Pending<int> fetching = fetch(item, wanted, false)) {
            const Answer<int> fetched = m_qtThread.wait(fetching);
            if (!fetched.value || *fetched.value != 0)
                return {std::nullopt, fetched.value.value_or(fetched.error)};
        }
        QFile file(wanted.path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray part = file.seek(within) ? file.read(size) : QByteArray();
        if (part.size() == size)
            return {part, 0};
        qCWarning(driveLog).noquote() << "the cached block" << wanted.path << "is short; it is fetched again";
        file.remove();
    }
    qCWarning(driveLog).noquote() << "cannot read the cached block" << wanted.path;
    return {std::nullopt, EIO};
}

OnQtThread::Pending<int> ReadCache::fetch(const RemoteItem &item, const Block &wanted, bool ahead)
{
    std::lock_guard lock(m_mutex);
    if (const auto fetching = m_fetching.constFind(wanted.path); fetching != m_fetching.cend())
        return *fetching;
    // use marks a kept block as just used; a read-ahead is skipped while maxAhead fetches ahead
    // are running.
    if (m_space.use(wanted.path) || (ahead && m_fetchingAhead >= maxAhead))
        return {};
    const OnQtThread::Pending<int> started = m_qtThread.start<int>(
        QStringLiteral("read %1 at %2").arg(item.key).arg(wanted.range.lower),
        [this, item, wanted, ahead](CancelToken cancel) { return get(item, wanted, ahead, cancel); });
    m_fetching.insert(wanted.path, started);
    if (ahead)
        ++m_fetchingAhead;
    return started;
}

void ReadCache::readAhead(const RemoteItem &item, qint64 fromIndex)
{
    // For a 5 MiB object the last index is 4: from index 3 with 8 blocks ahead, only blocks 3 and
    // 4 are fetched.
    const qint64 last = std::min((item.size - 1) / blockSize, fromIndex + m_aheadBlocks - 1);
    for (qint64 index = fromIndex; index <= last; ++index)
        fetch(item, block(item, index), true);
}

QCoro::Task<int> ReadCache::get(RemoteItem item, Block wanted, bool ahead, CancelToken cancel)
{
    const Lifetime::Watch cache = m_lifetime.watch();
    // Removes the fetch entry on every exit, so a failed block can be fetched again; skipped once
    // the cache has ended.
    const auto settled = qScopeGuard([&] {
        if (cache.ended())
            return;
        std::lock_guard lock(m_mutex);
        m_fetching.remove(wanted.path);
        if (ahead)
            --m_fetchingAhead;
    });
    if (!QDir().mkpath(QFileInfo(wanted.path).path())) {
        qCWarning(driveLog).noquote() << "cannot make the cache folder for" << wanted.path;
        co_return EIO;
    }
    try {
        const S3Client::GetResult got =
            co_await m_client.get(item.key, wanted.range, wanted.path, {}, cancel, item.etag);
        cache.check();
        // A service that ignores the range sends the whole object; only a whole block is usable.
        if (got.status != 206 && !(wanted.range.lower == 0 && wanted.range.upper == item.size)) {
            qCWarning(driveLog).noquote() << "the service answered" << got.status << "to a ranged read of" << item.key;
            QFile::remove(wanted.path);
            co_return EIO;
        }
    } catch (const StorageError &error) {
        if (!S3Client::isPreconditionFailed(error))
            throw;
        qCWarning(driveLog).noquote() << item.key
                                      << "changed since it was opened; its reads fail until it is opened again";
        co_return ESTALE;
    } catch (const FileError &error) {
        cache.check();
        qCWarning(driveLog).noquote() << "cannot cache a block of" << item.key << ":" << error.errorDescription();
        // ENOSPC when less than one block's bytes are free where the cache lives.
        co_return QStorageInfo(m_directory).bytesAvailable() < blockSize ? ENOSPC : EIO;
    }
    // Recorded after the file is complete; CacheSpace spares this path while evicting others.
    m_space.add(wanted.path, wanted.range.upper - wanted.range.lower);
    co_return 0;
}

} // namespace brisquel
