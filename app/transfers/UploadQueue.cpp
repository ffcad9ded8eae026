#include "app/transfers/UploadQueue.h"

#include "app/model/AppModel.h"
#include "app/transfers/UploadTransfer.h"
#include "core/upload/MultipartUploader.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace brisquel {

namespace {

QCoro::Task<void> discardMultipartUpload(AppModel &model, QUuid connectionID, QString directory, QUuid id, QString key)
{
    std::shared_ptr<S3Client> client = co_await model.client(connectionID);
    if (!client)
        co_return;
    MultipartUploader uploader(std::move(client), std::move(directory));
    try {
        co_await uploader.cancel(id, key);
    } catch (const std::exception &) {
        // ignored: the entry already shows cancelled
    }
}

} // namespace

UploadQueue::UploadQueue(AppModel &model, QObject *parent) : QObject(parent), m_model(model)
{
}

QCoro::Task<void> UploadQueue::enqueue(QList<QUrl> urls, QString prefix)
{
    const std::optional<QUuid> connectionID = m_model.selectedID();
    if (!connectionID)
        co_return;
    const QPointer<UploadQueue> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(*connectionID);
    if (!self || !client)
        co_return;
    for (const QUrl &url : urls) {
        const QFileInfo info(QDir::cleanPath(url.toLocalFile()));
        const qint64 size = info.isFile() ? info.size() : 0;
        const QString name = url.isLocalFile() ? info.fileName() : url.fileName();
        auto *upload = new Upload(*connectionID, url, prefix + name, size, this);
        m_uploads.prepend(upload);
        Q_EMIT uploadsChanged();
        CancelToken cancel;
        upload->setTask(cancel,
                        UploadTransfer::run(
                            {upload, client, m_model.shared(), &m_model.domains(), cancel, m_model.partsInFlight()}));
    }
}

void UploadQueue::cancel(Upload *upload)
{
    upload->cancelTask();
    upload->setState(Upload::State::cancelled);
    if (upload->totalBytes() > MultipartUploader::threshold)
        discardMultipartUpload(m_model, upload->connectionID(), m_model.shared().uploadsDirectory(), upload->id(),
                               upload->key());
}

void UploadQueue::cancelAll()
{
    QList<Upload *> active;
    for (Upload *upload : std::as_const(m_uploads)) {
        if (upload->state().isActive())
            active.append(upload);
    }
    for (Upload *upload : active)
        cancel(upload);
}

void UploadQueue::clearFinished()
{
    QList<Upload *> kept;
    QList<Upload *> finished;
    for (Upload *upload : std::as_const(m_uploads)) {
        const Upload::State::Case state = upload->state().kind();
        (state == Upload::State::done || state == Upload::State::cancelled ? finished : kept).append(upload);
    }
    if (finished.isEmpty())
        return;
    m_uploads = kept;
    Q_EMIT uploadsChanged();
    for (Upload *upload : finished)
        upload->deleteLater();
}

} // namespace brisquel
