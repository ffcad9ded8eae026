#pragma once

#include "core/errors/StorageError.h"
#include "core/http/CancelToken.h"
#include "core/http/HttpRequest.h"
#include "core/http/HttpResponse.h"
#include "core/http/HttpSession.h"
#include "core/http/HttpTransfer.h"
#include "core/http/Progress.h"
#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"
#include "core/records/ObjectProperties.h"
#include "core/records/RemoteItem.h"
#include "core/s3/RetryPolicy.h"
#include "core/s3/S3XML.h"
#include "core/s3/SigV4.h"
#include "core/s3/UploadsListing.h"

#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class QFileDevice;

namespace brisquel {

// What a put asks of the service besides the body; written with designated initializers,
// e.g. {.ifNoneMatch = true}. Every member has its default, so those left out are no warning.
// Inside a coroutine, name the options before the co_await: GCC 12 destroys a braced
// temporary of a co_await expression twice.
struct PutOptions {
    std::optional<QString> contentType = std::nullopt; // none: sent without a Content-Type header
    std::optional<QString> ifMatch = std::nullopt; // write only over the object with this entity tag
    bool ifNoneMatch = false; // write only when no object has the key
};

// How long a transfer may stall or crawl, and how failures are retried (tests shorten these).
struct WireSettings {
    HttpTransfer::Limits limits{};
    RetryPolicy retry{};
};

// The storage client of one connection: one bucket, path-style URLs, every request signed.
// Operations are coroutines on the main thread; several may be in flight at once.
// Every network operation takes a CancelToken: cancelling it aborts the request in flight
// and the operation fails with StorageError::cancelled(). Destroying the client aborts its
// requests in flight the same way. Answers S3 asks to retry, and broken or silent
// connections, are sent again as the retry policy says, each time with the whole body. With an endpoint that is plain
// http to a public host, every request fails with StorageError::invalidConfig before it is signed or sent.
class S3Client {
public:
    using Response = HttpResponse;
    struct GetResult {
        int status = 0;
        RemoteItem item;
    };
    struct ByteRange { // half-open: lower included, upper excluded
        qint64 lower = 0;
        qint64 upper = 0;
    };

    static constexpr int deleteBatchSize = 1000;
    // Part numbers run from 1 to 10000; a part listing's marker never passes the last one.
    static constexpr int highestPartNumber = 10000;

    S3Client(ConnectionConfig config, Credential credential, HttpSession *session, WireSettings wire = {});
    ~S3Client();
    S3Client(const S3Client &) = delete;
    S3Client &operator=(const S3Client &) = delete;

    const ConnectionConfig &config() const { return m_config; }

    static QByteArray encodePath(const QString &key);
    // What an answer outside 200–299 means; operation is the word a refusal names ("write").
    static StorageError storageError(const Response &response, const QString &operation);
    static std::optional<QDateTime> httpDate(const QByteArray &text);
    // The object as a HEAD or GET answer's header fields describe it.
    static RemoteItem remoteItem(const QString &key, const Response &response);
    static ObjectProperties objectProperties(const QString &key, const Response &response);
    static bool isPreconditionFailed(const StorageError &error);
    // The service no longer holds the multipart upload (aborted, completed or expired).
    static bool isUploadGone(const StorageError &error);

    QCoro::Task<S3XML::ListPage> list(QString prefix, std::optional<QString> delimiter,
                                      std::optional<QString> continuation, int maxKeys, CancelToken cancel = {});
    QCoro::Task<RemoteItem> head(QString key, CancelToken cancel = {});
    QCoro::Task<ObjectProperties> properties(QString key, CancelToken cancel = {});
    // Replaces destination only when the whole body arrived; otherwise it is left untouched.
    // A failure to put the file into place throws FileError. With ifMatch, only while the object
    // keeps that entity tag; else a failure for which isPreconditionFailed() holds.
    QCoro::Task<GetResult> get(QString key, std::optional<ByteRange> range, QString destination,
                               ProgressPtr progress = {}, CancelToken cancel = {},
                               std::optional<QString> ifMatch = std::nullopt);
    // Writes the object from byte offset on into partialFile after its first offset bytes (the
    // file is made when missing). Bytes are on disk as they arrive, so whatever stops the
    // transfer, even a killed process, leaves a prefix to go on from. With ifMatch, only while
    // the object keeps that entity tag; else a failure for which isPreconditionFailed() holds.
    // A service that ignores the range answers 200 with the whole object, written at offset:
    // the caller starts over. Errors writing name shownPath; nothing is moved into place.
    QCoro::Task<GetResult> getFrom(QString key, qint64 offset, std::optional<QString> ifMatch, QString partialFile,
                                   QString shownPath, ProgressPtr progress = {}, CancelToken cancel = {});
    // Throws FileError when the source cannot be opened.
    QCoro::Task<QString> put(QString key, QString sourceFile, PutOptions options = {}, ProgressPtr progress = {},
                             CancelToken cancel = {});
    QCoro::Task<void> createFolder(QString key, CancelToken cancel = {});
    // A server-side copy within the bucket, up to 5 GiB; the copy keeps the media type and metadata.
    QCoro::Task<void> copy(QString from, QString to, CancelToken cancel = {});
    QCoro::Task<void> deleteKeys(QStringList keys, CancelToken cancel = {});

    QCoro::Task<QString> createMultipart(QString key, std::optional<QString> contentType, CancelToken cancel = {});
    // Streams its region of the file, so memory stays small whatever the part size; throws
    // FileError when the file cannot be opened.
    QCoro::Task<QString> uploadPart(QString key, QString uploadId, int partNumber, QString sourceFile, qint64 offset,
                                    qint64 length, ProgressPtr progress = {}, CancelToken cancel = {});
    // An upload to key that a copy in parts fills: it carries the source's media type and metadata,
    // which a copy in parts does not take over by itself.
    QCoro::Task<QString> createMultipartCopy(QString key, ObjectProperties source, CancelToken cancel = {});
    // Fills the part from that byte range of source; gives the part's ETag.
    QCoro::Task<QString> uploadPartCopy(QString key, QString uploadId, int partNumber, QString source, ByteRange range,
                                        CancelToken cancel = {});
    QCoro::Task<QMap<int, QString>> listParts(QString key, QString uploadId, CancelToken cancel = {});
    // Bytes the service holds for each part of the upload.
    QCoro::Task<QMap<int, qint64>> partSizes(QString key, QString uploadId, CancelToken cancel = {});
    // Every page of the bucket's unfinished multipart uploads under prefix, in the service's order.
    QCoro::Task<QList<UnfinishedUpload>> listMultipartUploads(QString prefix, CancelToken cancel = {});
    QCoro::Task<void> completeMultipart(QString key, QString uploadId, QMap<int, QString> parts,
                                        CancelToken cancel = {});
    QCoro::Task<void> abortMultipart(QString key, QString uploadId, CancelToken cancel = {});

    // Needs no network and may be called from any thread.
    QUrl presignGet(const QString &key, std::chrono::milliseconds expires) const;
    QCoro::Task<void> probe(CancelToken cancel = {});

    // Path-style request URL; path and query are written exactly as they are signed.
    QUrl url(const std::optional<QString> &key, const QList<SigV4::QueryItem> &query = {}) const;

private:
    QByteArray copySource(const QString &key) const;
    // One request as every attempt sends it again: signed anew, its body read again.
    struct Exchange {
        struct FileSpan {
            QString path;
            qint64 offset = 0;
            qint64 length = 0;
        };
        HttpRequest request = {};
        QByteArray payloadHash = {};
        QString operation = {}; // the word a refusal names
        std::optional<QByteArray> body = std::nullopt;
        std::optional<FileSpan> source = std::nullopt; // streamed as the unhashed body
        QFileDevice *download = nullptr; // a success's body goes here, cut back to downloadOffset for each attempt
        qint64 downloadOffset = 0;
        QString destination = {}; // what errors writing the download name
        ProgressPtr progress = {};
        std::optional<int> listingLimit = std::nullopt; // a success is a listing page of at most this many entries
        // Checks a 2xx answer; throws when it reports a failure after all.
        void (*confirm)(const Response &) = nullptr;
    };

    HttpRequest signedRequest(HttpRequest request, const QByteArray &payloadHash) const;
    // Throws the failure of the last attempt. With a listing limit, the page is read as the
    // answer arrives and comes back in page.
    QCoro::Task<Response> send(Exchange exchange, CancelToken cancel, std::optional<S3XML::ListPage> *page = nullptr);
    QCoro::Task<Response> attempt(const Exchange &exchange, CancelToken cancel, std::optional<S3XML::ListPage> *page);
    QCoro::Task<Response> send(HttpRequest request, QByteArray payloadHash, QString operation, CancelToken cancel);
    // Streams a region of a file as the request's body; gives the ETag the service stored.
    QCoro::Task<QString> sendFile(HttpRequest request, QString sourceFile, qint64 offset, qint64 length,
                                  ProgressPtr progress, CancelToken cancel);
    // Every page of the upload's parts.
    QCoro::Task<S3XML::PartsPage> allParts(QString key, QString uploadId, CancelToken cancel);
    QCoro::Task<QString> putOnce(QString key, QString sourceFile, PutOptions options, ProgressPtr progress,
                                 CancelToken cancel);

    ConnectionConfig m_config;
    Credential m_credential;
    QPointer<HttpSession> m_session;
    WireSettings m_wire;
    // Transfers abort when this dies, so no coroutine waits on the client after it is gone.
    std::unique_ptr<QObject> m_lifetime;
};

} // namespace brisquel
