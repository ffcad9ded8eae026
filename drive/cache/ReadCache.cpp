#include "drive/cache/ReadCache.h"

#include "core/s3/S3Client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brisquel {

ReadCache::ReadCache(QString directory, S3Client &client, const OnQtThread &qtThread)
    : m_directory(std::move(directory)), m_client(client), m_qtThread(qtThread)
{
}

Answer<QByteArray> ReadCache::read(const RemoteItem &item, qint64 offset, qint64 size) const
{
    const qint64 end = std::min(item.size, offset + size);
    QByteArray bytes;
    for (qint64 at = offset; at < end;) {
        const qint64 index = at / blockSize;
        const QString path = blockPath(item, index);
        if (!QFile::exists(path)) {
            if (const int error = fetch(item, index, path))
                return {std::nullopt, error};
        }
        QFile block(path);
        const qint64 within = at - index * blockSize;
        const qint64 wanted = std::min(end - at, blockSize - within);
        if (!block.open(QIODevice::ReadOnly) || !block.seek(within)) {
            qCWarning(driveLog).noquote() << "cannot read cached block" << path << block.errorString();
            return {std::nullopt, EIO};
        }
        const QByteArray part = block.read(wanted);
        if (part.size() != wanted) {
            qCWarning(driveLog).noquote() << "cached block" << path << "is short; fetching it again";
            QFile::remove(path);
            return {std::nullopt, EIO};
        }
        bytes += part;
        at += wanted;
    }
    return {bytes, 0};
}

QString ReadCache::blockPath(const RemoteItem &item, qint64 index) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(item.key.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(item.etag.value_or(QString()).toUtf8());
    return m_directory + QLatin1Char('/') + QLatin1String(hash.result().toHex()) + QLatin1Char('/')
        + QString::number(index);
}

int ReadCache::fetch(const RemoteItem &item, qint64 index, const QString &path) const
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        qCWarning(driveLog).noquote() << "cannot make the cache folder for" << path;
        return EIO;
    }
    const S3Client::ByteRange range{index * blockSize, std::min(item.size, (index + 1) * blockSize)};
    S3Client &client = m_client;
    const QString key = item.key;
    Answer<S3Client::GetResult> got = m_qtThread.run<S3Client::GetResult>(
        QStringLiteral("read %1").arg(key),
        [&client, key, range, path](CancelToken cancel) { return client.get(key, range, path, {}, cancel); });
    if (!got.value)
        return got.error;
    // A service that ignores the range sends the whole object; only a whole block is usable.
    if (got.value->status != 206 && !(range.lower == 0 && range.upper == item.size)) {
        qCWarning(driveLog).noquote() << "the service answered" << got.value->status << "to a ranged read of" << key;
        QFile::remove(path);
        return EIO;
    }
    return 0;
}

} // namespace brisquel
