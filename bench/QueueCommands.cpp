#include "bench/QueueCommands.h"

#include "app/commands/RemoteTree.h"
#include "app/transfers/TransferQueue.h"

#include <QCoroSignal>
#include <QDir>
#include <QTextStream>
#include <stdexcept>

namespace brisquel::QueueCommands {

namespace {

// Waits until every entry of the queue has ended; returns how many did not end done.
QCoro::Task<int> entriesNotDone(TransferQueue &queue, qsizetype expected)
{
    const QList<Transfer *> transfers = queue.transfers();
    if (transfers.size() != expected)
        throw std::runtime_error("the queue did not take every file");
    int notDone = 0;
    for (Transfer *transfer : transfers) {
        while (transfer->state().isActive())
            co_await qCoro(transfer, &Transfer::stateChanged);
        if (transfer->state().kind() != Transfer::State::done) {
            ++notDone;
            QTextStream(stderr) << transfer->key() << ": " << transfer->state().message() << Qt::endl;
        }
    }
    co_return notDone;
}

} // namespace

QCoro::Task<int> enqueue(BenchModel &bench, QString prefix, QString directory)
{
    QList<QUrl> urls;
    const QDir dir(directory);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        urls.append(QUrl::fromLocalFile(dir.filePath(name)));

    TransferQueue &queue = bench.model().queue();
    co_await queue.enqueue(urls, prefix);
    co_return co_await entriesNotDone(queue, urls.size());
}

QCoro::Task<int> download(BenchModel &bench, QString prefix, QString directory)
{
    const std::shared_ptr<S3Client> client = co_await bench.model().client(bench.connectionID());
    if (!client)
        throw std::runtime_error("the connection has no client");
    QList<DownloadItem> items;
    const QDir target(directory);
    for (const RemoteItem &item : co_await RemoteTree::list(*client, prefix, true)) {
        if (!item.isFolder)
            items.append(
                {item.key, item.size, item.etag.value_or(QString()), target.filePath(item.key.mid(prefix.size()))});
    }
    TransferQueue &queue = bench.model().queue();
    co_await queue.enqueueDownloads(items);
    co_return co_await entriesNotDone(queue, items.size());
}

} // namespace brisquel::QueueCommands
