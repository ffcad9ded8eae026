#include "app/commands/DragOut.h"

#include "app/format/ErrorText.h"
#include "app/preview/PreviewFile.h"
#include "core/errors/StorageError.h"
#include "core/s3/S3Client.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <QtConcurrent>
#include <utility>

namespace brisquel {

DragOut::DragOut(QObject *parent) : QObject(parent)
{
}

DragOut::~DragOut()
{
    m_cancel.cancel();
}

QString DragOut::cacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/drag");
}

void DragOut::pruneCache(const QDateTime &cutoff)
{
    const QFileInfoList folders = QDir(cacheRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (folder.lastModified() < cutoff)
            QDir(folder.filePath()).removeRecursively();
    }
}

QString DragOut::cachePath(const RemoteItem &item)
{
    const QByteArray identity = item.key.toUtf8() + '\0' + item.etag.value_or(QString()).toUtf8();
    const QString folder =
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex(), 32);
    return cacheRoot() + QLatin1Char('/') + folder + QLatin1Char('/') + PreviewFile::safeFileName(item.name());
}

QCoro::Task<QList<QUrl>> DragOut::fetch(std::shared_ptr<S3Client> client, QList<RemoteItem> files, CancelToken cancel)
{
    // Once a run, before anything is taken from the cache, so nothing is pruned from under a drag.
    static bool pruned = false;
    if (!std::exchange(pruned, true)) {
        const auto prune = [cutoff = QDateTime::currentDateTimeUtc().addSecs(-cacheLifetime.count())] {
            pruneCache(cutoff);
        };
        co_await QtConcurrent::run(prune);
    }
    QList<QUrl> urls;
    for (const RemoteItem &file : std::as_const(files)) {
        const QString path = cachePath(file);
        // get() puts the file in place only once all of it arrived, so one that is there is whole.
        if (!(QFileInfo(path).isFile() && QFileInfo(path).size() == file.size)) {
            QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows up as the download's
            co_await client->get(file.key, std::nullopt, path, {}, cancel);
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    co_return urls;
}

void DragOut::begin(std::shared_ptr<S3Client> client, QList<RemoteItem> files, QWidget *source,
                    std::function<void(QMimeData &)> mark)
{
    m_cancel.cancel();
    files.removeIf([](const RemoteItem &item) { return item.isFolder; });
    if (files.isEmpty() || !client)
        return;
    m_cancel = CancelToken();
    run(std::move(client), std::move(files), source, std::move(mark), m_cancel);
}

QCoro::Task<void> DragOut::run(std::shared_ptr<S3Client> client, QList<RemoteItem> files, QWidget *source,
                               std::function<void(QMimeData &)> mark, CancelToken cancel)
{
    const QPointer<DragOut> self(this);
    const QPointer<QWidget> sourceAlive(source);
    QList<QUrl> urls;
    try {
        urls = co_await fetch(client, files, cancel);
    } catch (const std::exception &failure) {
        if (self && !cancel.isCancelled())
            Q_EMIT failed(userMessage(failure));
        co_return;
    }
    if (!self || !sourceAlive || cancel.isCancelled())
        co_return;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        co_return; // released meanwhile: cached for the next drag
    // The system drag runs a loop of its own: start it from the event loop, not from inside
    // the network callback that resumed this task.
    QMetaObject::invokeMethod(
        source,
        [this, self, source, urls, mark] {
            if (!self)
                return;
            auto *data = new QMimeData;
            data->setUrls(urls);
            if (mark)
                mark(*data);
            auto *drag = new QDrag(source);
            drag->setMimeData(data);
            Q_EMIT dragStarted(urls);
            drag->exec(Qt::CopyAction);
        },
        Qt::QueuedConnection);
}

} // namespace brisquel
