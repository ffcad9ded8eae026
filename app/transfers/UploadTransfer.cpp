#include "app/transfers/UploadTransfer.h"

#include "app/transfers/TransferRun.h"
#include "app/transfers/UploadSource.h"
#include "core/upload/ContentType.h"
#include "core/upload/MultipartUploader.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QtConcurrent>

namespace brisquel {

QCoro::Task<void> UploadTransfer::run(UploadTransfer transfer)
{
    // Read everything now: the entry may be deleted while the transfer is in flight.
    const QUuid id = transfer.upload->id();
    const QUuid connectionID = transfer.upload->connectionID();
    const QUrl source = transfer.upload->localURL();
    const QString key = transfer.upload->key();
    const qint64 size = transfer.upload->totalBytes();
    const ProgressPtr progress = transfer.upload->progress();
    const bool multipart = size > MultipartUploader::threshold;
    const auto setState = [entry = transfer.upload](const Transfer::State &state) {
        TransferRun::setState(entry, state);
    };

    if (!co_await TransferRun::begin(transfer.upload, transfer.cancel))
        co_return;
    std::optional<TransferRun::Failure> failure;
    try {
        checkUploadSource(source);
        // Named: GCC 12 destroys a temporary closure inside a co_await twice.
        const auto sniff = [path = source.toLocalFile()] { return contentTypeOf(path); };
        const QString contentType = co_await QtConcurrent::run(sniff);
        if (multipart) {
            MultipartUploader uploader(transfer.client, transfer.shared.uploadsDirectory(), transfer.partsInFlight);
            co_await uploader.upload(id, key, source.toLocalFile(), contentType, progress, transfer.cancel);
        } else {
            const PutOptions typed{.contentType = contentType};
            co_await transfer.client->put(key, source.toLocalFile(), typed, progress, transfer.cancel);
        }
        progress->finish(); // complete even when the transfer reported fewer bytes, or the file is empty
    } catch (...) {
        failure = TransferRun::failureOf(std::current_exception(), transfer.cancel);
    }

    if (failure && failure->cancelled) {
        // Discarding a cancelled multipart upload is TransferQueue::cancel's job.
        setState(Transfer::State::cancelled);
        co_return;
    }
    if (failure) {
        setState(Transfer::State::failedWith(failure->message));
        if (multipart) {
            MultipartUploader uploader(transfer.client, transfer.shared.uploadsDirectory());
            try {
                co_await uploader.cancel(id, key);
            } catch (const std::exception &) {
                // ignored: the entry shows the failure that matters
            }
        }
        co_return;
    }

    setState(Transfer::State::done);
    transfer.shared.appendUploadHistory({connectionID, key, size, QDateTime::currentDateTimeUtc()});
    if (transfer.domains)
        transfer.domains->signal(connectionID);
}

} // namespace brisquel
