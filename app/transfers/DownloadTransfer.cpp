#include "app/transfers/DownloadTransfer.h"

#include "app/transfers/TransferRun.h"
#include "core/errors/FileError.h"
#include "core/errors/StorageError.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brisquel {

namespace {

constexpr int rangeNotSatisfiable = 416;

void makeFolderOf(const QString &target)
{
    std::error_code error;
    std::filesystem::create_directories(QFileInfo(target).absolutePath().toStdString(), error);
    if (error)
        throw FileError(target, QString::fromStdString(error.message()));
}

// What an earlier attempt left that is worth going on from: a part of an object known by its
// entity tag, short of the whole (a range cannot ask for less than one byte).
qint64 resumableBytes(const QString &partial, qint64 total, const QString &etag)
{
    const QFileInfo info(partial);
    if (etag.isEmpty() || !info.isFile() || info.size() >= total)
        return 0;
    return info.size();
}

// The object from offset on into partial; the transfer's progress counts the bytes before
// offset as done.
QCoro::Task<S3Client::GetResult> fetchFrom(S3Client &client, QString key, qint64 offset, std::optional<QString> ifMatch,
                                           QString partial, QString target, ProgressPtr progress, CancelToken cancel)
{
    progress->setCompleted(offset);
    const qint64 rest = std::max<qint64>(progress->total() - offset, 0);
    const ProgressPtr piece = progress->addChild(rest, rest);
    // Settled either way, to what is on disk: a piece left behind would go on counting.
    const auto settle = qScopeGuard([piece, progress, partial] {
        piece->finish();
        progress->setCompleted(QFileInfo(partial).size());
    });
    co_return co_await client.getFrom(key, offset, ifMatch, partial, target, piece, cancel);
}

// Goes on from the partial file while the object is the one it was begun from; else starts over.
QCoro::Task<S3Client::GetResult> fetch(S3Client &client, QString key, QString etag, QString partial, QString target,
                                       ProgressPtr progress, CancelToken cancel)
{
    if (const qint64 offset = resumableBytes(partial, progress->total(), etag); offset > 0) {
        std::optional<S3Client::GetResult> got;
        try {
            got = co_await fetchFrom(client, key, offset, etag, partial, target, progress, cancel);
        } catch (const StorageError &error) {
            if (!S3Client::isPreconditionFailed(error) && error.status() != rangeNotSatisfiable)
                throw;
        }
        // A 200 is the whole object written after the old bytes, a new tag another object.
        if (got && got->status == 206 && got->item.etag == etag)
            co_return *got;
    }
    co_return co_await fetchFrom(client, key, 0, std::nullopt, partial, target, progress, cancel);
}

void moveIntoPlace(const QString &partial, const QString &target, qint64 size)
{
    if (const qint64 written = QFileInfo(partial).size(); written != size)
        throw FileError(target,
                        QStringLiteral("The download is incomplete: %1 of %2 bytes arrived").arg(written).arg(size));
    // rename(2) replaces an existing target in one step, so it is never missing or half written.
    std::error_code error;
    std::filesystem::rename(partial.toStdString(), target.toStdString(), error);
    if (error)
        throw FileError(target, QString::fromStdString(error.message()));
}

} // namespace

QString DownloadTransfer::partialPath(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".brisquel-part");
}

QCoro::Task<void> DownloadTransfer::run(DownloadTransfer transfer)
{
    // Read everything now: the entry may be deleted while the transfer is in flight.
    const QString key = transfer.download->key();
    const QString target = transfer.download->localURL().toLocalFile();
    const QString partial = partialPath(target);
    const QString etag = transfer.download->etag();
    const ProgressPtr progress = transfer.download->progress();
    const auto setState = [entry = transfer.download](const Transfer::State &state) {
        TransferRun::setState(entry, state);
    };

    if (!co_await TransferRun::begin(transfer.download, transfer.cancel))
        co_return;
    std::optional<TransferRun::Failure> failure;
    try {
        makeFolderOf(target);
        const S3Client::GetResult got =
            co_await fetch(*transfer.client, key, etag, partial, target, progress, transfer.cancel);
        moveIntoPlace(partial, target, got.item.size);
        if (transfer.download) {
            transfer.download->setEtag(got.item.etag.value_or(QString()));
            transfer.download->setTotalBytes(got.item.size);
        }
        progress->finish();
    } catch (...) {
        failure = TransferRun::failureOf(std::current_exception(), transfer.cancel);
    }

    if (failure && failure->cancelled) {
        // Kept for a later run; discarding it is TransferQueue::cancel's job.
        setState(Transfer::State::cancelled);
        co_return;
    }
    if (failure) {
        QFile::remove(partial);
        setState(Transfer::State::failedWith(failure->message));
        co_return;
    }
    setState(Transfer::State::done);
}

} // namespace brisquel
