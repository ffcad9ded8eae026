#include "bench/TransferCommands.h"

#include "core/upload/MultipartUploader.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>
#include <stdexcept>

namespace brisquel::TransferCommands {

namespace {

constexpr int pageSize = 1000;

} // namespace

QCoro::Task<qint64> listAll(S3Client &client, QString prefix, std::optional<QString> delimiter)
{
    qint64 count = 0;
    std::optional<QString> continuation;
    do {
        const S3XML::ListPage page = co_await client.list(prefix, delimiter, continuation, pageSize);
        count += page.items.size();
        continuation = page.next;
    } while (continuation);
    co_return count;
}

QCoro::Task<void> put(S3Client &client, QString key, QString file)
{
    co_await client.put(key, file);
}

QCoro::Task<void> multipart(std::shared_ptr<S3Client> client, QString key, QString file, int partsInFlight)
{
    const QTemporaryDir progressDirectory;
    if (!progressDirectory.isValid())
        throw std::runtime_error("cannot create a directory for the upload's progress file");
    MultipartUploader uploader(std::move(client), progressDirectory.path(), partsInFlight);
    co_await uploader.upload(QUuid::createUuid(), key, file, std::nullopt);
}

QCoro::Task<void> resumableMultipart(std::shared_ptr<S3Client> client, HttpSession &network, QString key, QString file,
                                     QString directory, QUuid id, QTextStream &out)
{
    const QMetaObject::Connection watch =
        QObject::connect(&network, &HttpSession::started, [&out](const HttpRequest &request) {
            const QString part = QUrlQuery(request.url).queryItemValue(QStringLiteral("partNumber"));
            if (!part.isEmpty())
                out << "part " << part << Qt::endl;
        });
    MultipartUploader uploader(std::move(client), directory);
    co_await uploader.upload(id, key, file, std::nullopt);
    QObject::disconnect(watch);
}

QCoro::Task<void> get(S3Client &client, QString key, QString file)
{
    co_await client.get(key, std::nullopt, file);
}

} // namespace brisquel::TransferCommands
