#include "app/transfers/UploadQueue.h"

#include "app/model/AppModel.h"
#include "app/transfers/UploadTransfer.h"
#include "core/upload/MultipartUploader.h"

#include <QDir>
#include <QFileInfo>

namespace brisquel {

namespace {

QCoro::Task<void> discardMultipartUpload(std::shared_ptr<S3Client> client, QString directory, QUuid id, QString key)
{
    MultipartUploader uploader(std::move(client), std::move(directory));
    try {
        co_await uploader.cancel(id, key);
    } catch (const std::exception &) {
        // ignored: the entry already shows cancelled
    }
}

} // namespace

UploadQueue::UploadQueue(AppModel &model, QObject *parent) : QObject(parent), m_model(model) {}

void UploadQueue::enqueue(const QList<QUrl> &urls, const QString &prefix)
{
    const std::optional<QUuid> connectionID = m_model.selectedID();
    if (!connectionID)
        return;
    const std::shared_ptr<S3Client> client = m_model.client(*connectionID);
    if (!client)
        return;
    for (const QUrl &url : urls) {
        const QFileInfo info(QDir::cleanPath(url.toLocalFile()));
        const qint64 size = info.isFile() ? info.size() : 0;
        const QString name = url.isLocalFile() ? info.fileName() : url.fileName();
        auto *upload = new Upload(*connectionID, url, prefix + name, size, this);
        m_uploads.prepend(upload);
        Q_EMIT uploadsChanged();
        CancelToken cancel;
        upload->setTask(cancel, UploadTransfer::run({upload, client, m_model.shared(), &m_model.domains(), cancel}));
    }
}

void UploadQueue::cancel(Upload *upload)
{
    upload->cancelTask();
    upload->setState(Upload::State::cancelled);
    if (upload->totalBytes() > MultipartUploader::threshold) {
        if (std::shared_ptr<S3Client> client = m_model.client(upload->connectionID()))
            discardMultipartUpload(client, m_model.shared().uploadsDirectory(), upload->id(), upload->key());
    }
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
