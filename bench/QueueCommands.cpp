#include "bench/QueueCommands.h"

#include "app/transfers/TransferQueue.h"

#include <QCoroSignal>
#include <QDir>
#include <QTextStream>
#include <stdexcept>

namespace brisquel::QueueCommands {

QCoro::Task<int> enqueue(BenchModel &bench, QString prefix, QString directory)
{
    QList<QUrl> urls;
    const QDir dir(directory);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        urls.append(QUrl::fromLocalFile(dir.filePath(name)));

    TransferQueue &queue = bench.model().queue();
    co_await queue.enqueue(urls, prefix);
    const QList<Transfer *> uploads = queue.transfers();
    int notDone = 0;
    for (Transfer *upload : uploads) {
        while (upload->state().isActive())
            co_await qCoro(upload, &Transfer::stateChanged);
        if (upload->state().kind() != Transfer::State::done) {
            ++notDone;
            QTextStream(stderr) << upload->key() << ": " << upload->state().message() << Qt::endl;
        }
    }
    if (uploads.size() != urls.size())
        throw std::runtime_error("the queue did not take every file");
    co_return notDone;
}

} // namespace brisquel::QueueCommands
