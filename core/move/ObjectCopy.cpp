#include "core/move/ObjectCopy.h"

#include "core/s3/S3Client.h"

#include <exception>

namespace brisquel {

qint64 copyPartSize(qint64 objectSize, const CopySizing &sizing)
{
    const qint64 fewestPartBytes = (objectSize + S3Client::highestPartNumber - 1) / S3Client::highestPartNumber;
    return std::max(sizing.partSize, fewestPartBytes);
}

namespace {

QCoro::Task<void> copyInParts(S3Client &client, QString from, QString to, CopySizing sizing, CancelToken cancel)
{
    // The HEAD gives the size as it is now, and what the new upload has to carry over.
    const ObjectProperties source = co_await client.properties(from, cancel);
    const QString uploadId = co_await client.createMultipartCopy(to, source, cancel);
    std::exception_ptr failure;
    try {
        const qint64 partSize = copyPartSize(source.size, sizing);
        QMap<int, QString> parts;
        int number = 1;
        for (qint64 lower = 0; lower < source.size; lower += partSize, ++number) {
            const S3Client::ByteRange range{lower, std::min(source.size, lower + partSize)};
            parts.insert(number, co_await client.uploadPartCopy(to, uploadId, number, from, range, cancel));
        }
        co_await client.completeMultipart(to, uploadId, parts, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        // Not cancellable: the upload's parts would stay billed in the bucket.
        co_await client.abortMultipart(to, uploadId);
    } catch (const StorageError &) {
        // The failure that stopped the copy is the one to report.
    }
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<void> copyObject(S3Client &client, QString from, qint64 size, QString to, CopySizing sizing,
                             CancelToken cancel)
{
    if (size > sizing.partsAbove)
        co_await copyInParts(client, from, to, sizing, cancel);
    else
        co_await client.copy(from, to, cancel);
}

} // namespace brisquel
