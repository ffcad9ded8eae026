#pragma once

#include "core/http/CancelToken.h"
#include "core/s3/UploadsListing.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace brisquel {

class S3Client;

// An unfinished upload as the dashboard shows it: what the service holds for it, and the
// progress file this device keeps for it, if any.
struct HeldUpload {
    UnfinishedUpload upload;
    qint64 bytes = 0; // the sizes of its parts added up
    std::optional<QString> progressFile; // only for an upload this device started
};

// Finds a bucket's unfinished multipart uploads and the bytes each holds, and matches them to
// this device's progress files. Progress files of uploads the service no longer holds are
// removed on the way: the files are read before the listing, so each names an upload created
// before it. A file is kept while any other connection's bucket still lists its upload, since
// the files do not say which bucket they belong to.
// Cancelling or destroying the load aborts its request in flight, and it reports nothing more.
class UnfinishedUploadsLoad : public QObject {
    Q_OBJECT
public:
    // The clients of the other connections, asked for only when a progress file is not matched.
    using OtherClients = std::function<QCoro::Task<QList<std::shared_ptr<S3Client>>>()>;

    UnfinishedUploadsLoad(std::shared_ptr<S3Client> client, QString uploadsDirectory, OtherClients others,
                          QObject *parent = nullptr);
    ~UnfinishedUploadsLoad() override;

    void start();

Q_SIGNALS:
    void loaded(const QList<HeldUpload> &uploads);
    void failed(const QString &message);

private:
    struct Work {
        std::shared_ptr<S3Client> client;
        QString uploadsDirectory;
        OtherClients others;
        CancelToken cancel;
    };

    static QCoro::Task<void> run(QPointer<UnfinishedUploadsLoad> self, Work work);

    Work m_work;
};

} // namespace brisquel
