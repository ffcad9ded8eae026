/*
 * Talks to an S3-compatible bucket over path-style URLs. It signs each request with SigV4, sends
 * it through HttpTransfer and turns failures into StorageError. Every call builds an Exchange,
 * which may carry an in-memory body, a file span, a download file, a listing limit and a confirm
 * check. send() retries that Exchange under the RetryPolicy, and attempt() carries it out once,
 * signing afresh each time. A download goes into a temporary file beside the destination and is
 * renamed into place only after an attempt has succeeded. A listing is parsed as it streams.
 * m_lifetime lives as long as the client and ends pending retry pauses as cancelled when it goes.
 */
#include "core/s3/S3Client.h"

#include "core/errors/FileError.h"
#include "core/http/FileRegion.h"
#include "core/http/HttpTransfer.h"
#include "core/s3/ListingReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace brisquel {

namespace {

// This service name is handed to SigV4 for both header signing and presigning.
const QString service = QStringLiteral("s3");

// What each request does, as the failure mapping names it ("This token is not allowed to write.").
const QString listing = QStringLiteral("list");
const QString reading = QStringLiteral("read");
const QString writing = QStringLiteral("write");
const QString copying = QStringLiteral("copy");
const QString deleting = QStringLiteral("delete");

// Strips every leading and trailing double quote: "\"abc\"" gives abc, and a value made only of
// quotes gives an empty string.
QString withoutQuotes(const QByteArray &value)
{
    QString text = QString::fromUtf8(value);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('"'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('"'))
        --end;
    return text.mid(start, end - start);
}

QString etagOf(const HttpResponse &response)
{
    // A missing header gives an empty string, which confirmStored treats as an unconfirmed write.
    const std::optional<QByteArray> etag = response.header("ETag");
    return etag ? withoutQuotes(*etag) : QString();
}

HttpRequest makeRequest(const QByteArray &method, const QUrl &url)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    return request;
}

// The temporary download file sits next to the destination so that moving it into place is a rename.
std::unique_ptr<QTemporaryFile> openDownloadFile(const QString &destination)
{
    const QFileInfo info(destination);
    // For a destination /data/report.pdf this names /data/.report.pdf.XXXXXX.download, with
    // QTemporaryFile filling in the X's. The dot prefix hides the file, and the shared directory
    // keeps the later rename on one filesystem.
    auto file = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                                 + QStringLiteral(".XXXXXX.download"));
    // Open failures are reported against the destination path, not the temporary name.
    if (!file->open())
        throw FileError(destination, file->errorString());
    return file;
}

void moveIntoPlace(QTemporaryFile &download, const QString &destination)
{
    // The descriptor is synced before closing and renaming. A failure becomes a FileError carrying
    // the errno text.
    if (::fsync(download.handle()) != 0)
        throw FileError(destination, QString::fromStdString(std::generic_category().message(errno)));
    download.close();
    // rename(2) replaces an existing destination in one step, so it is never missing meanwhile.
    std::error_code error;
    std::filesystem::rename(download.fileName().toStdString(), destination.toStdString(), error);
    if (error)
        throw FileError(destination, QString::fromStdString(error.message()));
    // Auto-removal is turned off only after the rename succeeded. On any earlier throw the
    // QTemporaryFile still owns the partial file and deletes it.
    download.setAutoRemove(false);
}

// Each attempt starts the download over from where the request's range begins.
void rewind(QFileDevice &download, qint64 offset, const QString &destination)
{
    // Truncating first means an attempt that died halfway leaves no stale tail behind. For get the
    // offset is 0, so the file is emptied. For getFrom, the bytes before the offset are kept.
    if (::ftruncate(download.handle(), offset) != 0 || ::lseek(download.handle(), offset, SEEK_SET) != offset)
        throw FileError(destination, QString::fromStdString(std::generic_category().message(errno)));
}

// A write the service took without giving its entity tag cannot be told from one that was lost.
void confirmStored(const HttpResponse &response)
{
    // The response's 200 status goes into the error. isRetryable does not retry that, so a missing
    // ETag surfaces at once.
    if (etagOf(response).isEmpty())
        throw StorageError::vendor(QStringLiteral("MissingETag"),
                                   QStringLiteral("The service did not confirm the upload with an ETag."),
                                   response.status);
}

// The service may answer 200 and then report the failure in the body.
void confirmNoErrorDocument(const HttpResponse &response)
{
    // This only throws when S3XML::error recognises the body as an error document; any other body
    // passes.
    if (const std::optional<S3XML::ErrorDocument> document = S3XML::error(response.body))
        throw StorageError::vendor(document->code, document->message, response.status);
}

// A copy can fail after its 200 has been sent; only the result document with its ETag confirms it.
void confirmCopied(const HttpResponse &response)
{
    confirmNoErrorDocument(response);
    const std::unique_ptr<S3XML::Node> root = S3XML::parse(response.body);
    // Only a root named CopyObjectResult with a non-blank ETag child confirms the copy. An empty,
    // unparsable or differently rooted body is refused.
    const S3XML::Node *etag =
        root && root->name == QLatin1String("CopyObjectResult") ? (*root)[QStringLiteral("ETag")] : nullptr;
    if (!etag || etag->text.trimmed().isEmpty())
        throw StorageError::vendor(QStringLiteral("CopyFailed"), QStringLiteral("Copy was not confirmed"), 200);
}

// The ETag of a part copy's result document; the same reasoning as for a whole copy.
std::optional<QString> copiedPartETag(const HttpResponse &response)
{
    const std::unique_ptr<S3XML::Node> root = S3XML::parse(response.body);
    const S3XML::Node *etag =
        root && root->name == QLatin1String("CopyPartResult") ? (*root)[QStringLiteral("ETag")] : nullptr;
    if (!etag || etag->text.trimmed().isEmpty())
        return std::nullopt;
    // The text is trimmed before the surrounding quotes come off.
    return S3XML::withoutQuotes(etag->text.trimmed());
}

void confirmPartCopied(const HttpResponse &response)
{
    confirmNoErrorDocument(response);
    if (!copiedPartETag(response))
        throw StorageError::vendor(QStringLiteral("CopyFailed"), QStringLiteral("Part copy was not confirmed"), 200);
}

// This is the user-metadata header prefix. It is matched against lower-cased header names and
// prepended to metadata names when headers are sent.
const QByteArray metadataPrefix = "x-amz-meta-";

} // namespace

// Each client owns its own lifetime object; it is destroyed along with the client.
S3Client::S3Client(ConnectionConfig config, Credential credential, HttpSession *session, WireSettings wire)
    : m_config(std::move(config)), m_credential(std::move(credential)), m_session(session), m_wire(wire),
      m_lifetime(std::make_unique<QObject>())
{
}

S3Client::~S3Client() = default;

QUrl S3Client::url(const std::optional<QString> &key, const QList<SigV4::QueryItem> &query) const
{
    const QUrl &endpoint = m_config.endpoint;
    QByteArray text = endpoint.scheme().toLatin1() + "://"
        + endpoint.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() + '/' + m_config.bucket.toUtf8();
    if (key)
        text += '/' + encodePath(*key);
    if (!query.isEmpty())
        text += '?' + SigV4::canonicalQuery(query);
    // The text is already percent-encoded here and is parsed as encoded, so QUrl does not encode
    // it a second time.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QByteArray S3Client::encodePath(const QString &key)
{
    QByteArrayList pieces;
    // KeepEmptyParts preserves doubled and trailing slashes: "a//b/" splits into a, "", b, "" and
    // joins back to "a//b/". A folder key therefore keeps its final slash.
    for (const QString &piece : key.split(QLatin1Char('/'), Qt::KeepEmptyParts))
        pieces.append(SigV4::encode(piece));
    return pieces.join('/');
}

StorageError S3Client::storageError(const Response &response, const QString &operation)
{
    const int status = response.status;
    const std::optional<S3XML::ErrorDocument> document = S3XML::error(response.body);
    const QString code = document ? document->code : QString();
    // 401 is always bad credentials. 404 is split by the error code. 403 means bad credentials
    // only for the two signature codes and access denied, naming the operation, otherwise. Any
    // other status keeps the service's own code and message when the body has them, and falls back
    // to the bare status and text.
    switch (status) {
    case 401:
        return StorageError::invalidCredentials();
    case 404:
        if (code == QLatin1String("NoSuchBucket"))
            return StorageError::noSuchBucket();
        // NoSuchUpload stays a vendor error with its code so that isUploadGone can recognise it.
        if (code == QLatin1String("NoSuchUpload"))
            return StorageError::vendor(code, document->message, status);
        return StorageError::noSuchKey();
    case 403:
        if (code == QLatin1String("InvalidAccessKeyId") || code == QLatin1String("SignatureDoesNotMatch"))
            return StorageError::invalidCredentials();
        return StorageError::accessDenied(operation);
    default:
        if (document)
            return StorageError::vendor(document->code, document->message, status);
        return StorageError::httpStatus(status, response.statusText());
    }
}

std::optional<QDateTime> S3Client::httpDate(const QByteArray &text)
{
    static const QLocale posix = QLocale::c();
    // HTTP dates are always in GMT (RFC 9110); the zone name is the fixed last word.
    const QString value = QString::fromLatin1(text);
    // Only a " GMT" or " UTC" suffix is accepted; anything else gives no date. The four characters
    // are chopped before parsing.
    if (!value.endsWith(QLatin1String(" GMT")) && !value.endsWith(QLatin1String(" UTC")))
        return std::nullopt;
    // The C locale makes English day and month names parse whatever the user's locale is.
    const QDateTime local = posix.toDateTime(value.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;
    // The parsed time carries no zone, so it is rebuilt as UTC from its date and time.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

RemoteItem S3Client::remoteItem(const QString &key, const Response &response)
{
    RemoteItem item;
    item.key = key;
    item.isFolder = key.endsWith(QLatin1Char('/'));

    std::optional<qint64> size;
    if (const std::optional<QByteArray> range = response.header("Content-Range")) {
        const QList<QByteArray> pieces = range->split('/');
        for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
            if (it->isEmpty())
                continue;
            bool ok = false;
            const qint64 total = it->toLongLong(&ok);
            if (ok)
                size = total;
            break;
        }
    }
    if (!size) {
        bool ok = false;
        const std::optional<QByteArray> length = response.header("Content-Length");
        const qint64 value = length ? length->toLongLong(&ok) : 0;
        // With neither header usable, the size becomes -1.
        size = ok ? value : -1;
    }
    item.size = *size;

    if (const std::optional<QByteArray> modified = response.header("Last-Modified"))
        item.modified = httpDate(*modified);
    if (const std::optional<QByteArray> etag = response.header("ETag"))
        item.etag = withoutQuotes(*etag);
    if (const std::optional<QByteArray> contentType = response.header("Content-Type"))
        item.contentType = QString::fromUtf8(*contentType);
    return item;
}

ObjectProperties S3Client::objectProperties(const QString &key, const Response &response)
{
    const RemoteItem item = remoteItem(key, response);
    // The storage class defaults to STANDARD and is replaced only when the response names one.
    ObjectProperties properties{.key = key,
                                .size = item.size,
                                .modified = item.modified,
                                .etag = item.etag.value_or(QString()),
                                .contentType = item.contentType.value_or(QString()),
                                .storageClass = QStringLiteral("STANDARD")};
    if (const std::optional<QByteArray> storageClass = response.header("x-amz-storage-class"))
        properties.storageClass = QString::fromUtf8(*storageClass);
    for (const auto &[name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        // Header names are lower-cased first, so "X-Amz-Meta-Team: ops" becomes the pair team/ops.
        // A header that is just the prefix with nothing after it is skipped.
        if (lower.startsWith(metadataPrefix) && lower.size() > metadataPrefix.size())
            properties.metadata.append({QString::fromUtf8(lower.mid(metadataPrefix.size())), QString::fromUtf8(value)});
    }
    // Sorting makes the list independent of header order; pairs compare by name, then by value.
    std::sort(properties.metadata.begin(), properties.metadata.end());
    return properties;
}

bool S3Client::isPreconditionFailed(const StorageError &error)
{
    // Only a vendor error with status 412 counts here, which is what a failed If-Match or
    // If-None-Match produces.
    return error.kind() == StorageError::Kind::vendor && error.status() == 412;
}

bool S3Client::isUploadGone(const StorageError &error)
{
    // noSuchKey counts too, because storageError maps a 404 whose code is neither NoSuchBucket nor
    // NoSuchUpload to noSuchKey.
    return (error.kind() == StorageError::Kind::vendor && error.code() == QLatin1String("NoSuchUpload"))
        || error.kind() == StorageError::Kind::noSuchKey;
}

HttpRequest S3Client::signedRequest(HttpRequest request, const QByteArray &payloadHash) const
{
    // Saved connections come back from settings unchecked: nothing signed goes to a public host in the clear.
    m_config.validateEndpoint();
    // The hash header is set before signing so that SigV4::sign sees it on the request.
    request.setHeader("x-amz-content-sha256", payloadHash);
    // The clock is read on every call. Since attempt() signs each try, a retry after a long pause
    // carries a fresh timestamp.
    SigV4::sign(request, payloadHash, m_credential, m_config.region, service, QDateTime::currentDateTimeUtc());
    return request;
}

QCoro::Task<S3Client::Response> S3Client::send(Exchange exchange, CancelToken cancel,
                                               std::optional<S3XML::ListPage> *page)
{
    // A cancelled attempt may mean the client itself is gone: nothing of it is read after one.
    const RetryPolicy retry = m_wire.retry;
    // failed counts the attempts made so far. With attempts 3: try 1 fails and waits
    // delayAfter(1), try 2 fails and waits delayAfter(2), and when try 3 fails, failed ≥ 3 throws.
    for (int failed = 1;; ++failed) {
        std::optional<StorageError> failure;
        try {
            // Only StorageError is caught. FileError and any other exception leave at once without
            // a retry.
            co_return co_await attempt(exchange, cancel, page);
        } catch (const StorageError &error) {
            failure = error;
        }
        // A cancellation is never retried, and nothing of the client is touched after one.
        if (failure->kind() == StorageError::Kind::cancelled || failed >= retry.attempts
            || !RetryPolicy::isRetryable(*failure))
            throw *failure;
        // The pause itself throws cancelled if the token fires or m_lifetime is destroyed while
        // waiting.
        co_await RetryPolicy::pause(retry.delayAfter(failed), cancel, m_lifetime.get());
    }
}

QCoro::Task<S3Client::Response> S3Client::attempt(const Exchange &exchange, CancelToken cancel,
                                                  std::optional<S3XML::ListPage> *page)
{
    // A file body is signed as an unsigned payload, so the file need not be read and hashed before
    // sending. In-memory bodies use the caller's hash.
    const QByteArray hash = exchange.source ? QByteArray(SigV4::unsignedPayload) : exchange.payloadHash;
    HttpTransfer transfer(m_session, signedRequest(exchange.request, hash), m_wire.limits, cancel, m_lifetime.get());
    if (exchange.body)
        transfer.setBody(*exchange.body);
    if (exchange.source) {
        auto body =
            std::make_unique<FileRegion>(exchange.source->path, exchange.source->offset, exchange.source->length);
        if (!body->open(QIODevice::ReadOnly))
            throw FileError(exchange.source->path, body->errorString());
        const qint64 bodySize = body->size();
        transfer.setBody(std::move(body), bodySize, exchange.source->path);
    }
    if (exchange.download) {
        // The download file is rewound before every attempt, the first included, so each try
        // writes from the range's start.
        rewind(*exchange.download, exchange.downloadOffset, exchange.destination);
        transfer.setDownload(exchange.download, exchange.destination);
    }
    transfer.setProgress(exchange.progress);
    // A listing is read as it arrives, so a hostile body is refused before it is held.
    std::optional<ListingReader> reader;
    std::optional<StorageError> unreadable;
    if (exchange.listingLimit) {
        reader.emplace(*exchange.listingLimit);
        // reader and unreadable are locals of this coroutine and outlive transfer.run. A parse
        // error cannot leave the sink as an exception: it is stored, the sink returns false, and
        // the error is rethrown after run.
        transfer.setSink([&reader, &unreadable](const char *data, qint64 size) {
            try {
                reader->addData(QByteArray::fromRawData(data, qsizetype(size)));
                return true;
            } catch (const StorageError &error) {
                unreadable = error;
                return false;
            }
        });
    }
    Response response = co_await transfer.run();
    // A failing HTTP status takes precedence over a listing parse error caught in the sink.
    if (!response.isSuccess())
        throw storageError(response, exchange.operation);
    if (unreadable)
        throw *unreadable;
    // The page is written only on success. list() relies on this, since send either throws or
    // leaves the page set.
    if (reader)
        *page = reader->finish();
    // confirm runs inside the attempt. A confirm failure that isRetryable accepts is therefore
    // retried by send like any other.
    if (exchange.confirm)
        exchange.confirm(response);
    co_return response;
}

QCoro::Task<S3Client::Response> S3Client::send(HttpRequest request, QByteArray payloadHash, QString operation,
                                               CancelToken cancel)
{
    // This overload is for plain requests: no body, file, download, listing limit or confirm
    // check.
    Exchange exchange{.request = std::move(request), .payloadHash = std::move(payloadHash), .operation = operation};
    co_return co_await send(std::move(exchange), cancel);
}

QCoro::Task<S3XML::ListPage> S3Client::list(QString prefix, std::optional<QString> delimiter,
                                            std::optional<QString> continuation, int maxKeys, CancelToken cancel)
{
    // Url-encoded keys survive XML whatever characters they hold.
    QList<SigV4::QueryItem> query{{QStringLiteral("list-type"), QStringLiteral("2")},
                                  {QStringLiteral("max-keys"), QString::number(maxKeys)},
                                  {QStringLiteral("encoding-type"), QStringLiteral("url")}};
    // An empty prefix is left out of the query rather than sent empty.
    if (!prefix.isEmpty())
        query.append({QStringLiteral("prefix"), prefix});
    if (delimiter)
        query.append({QStringLiteral("delimiter"), *delimiter});
    if (continuation)
        query.append({QStringLiteral("continuation-token"), *continuation});

    // listingLimit = maxKeys makes the ListingReader refuse a page holding more entries than were
    // asked for.
    Exchange exchange{.request = makeRequest("GET", url(std::nullopt, query)),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = listing,
                      .listingLimit = maxKeys};
    std::optional<S3XML::ListPage> read;
    co_await send(std::move(exchange), cancel, &read);
    S3XML::ListPage page = std::move(*read);
    // Listing under "photos/" can return the placeholder object "photos/" itself. It is dropped
    // because it is not a child of that prefix.
    page.items.removeIf([&](const RemoteItem &item) { return item.key == prefix; });
    co_return page;
}

QCoro::Task<RemoteItem> S3Client::head(QString key, CancelToken cancel)
{
    const HttpRequest request = makeRequest("HEAD", url(key));
    const Response response = co_await send(request, SigV4::emptyPayloadHash(), reading, cancel);
    co_return remoteItem(key, response);
}

QCoro::Task<ObjectProperties> S3Client::properties(QString key, CancelToken cancel)
{
    const HttpRequest request = makeRequest("HEAD", url(key));
    const Response response = co_await send(request, SigV4::emptyPayloadHash(), reading, cancel);
    co_return objectProperties(key, response);
}

QCoro::Task<S3Client::GetResult> S3Client::get(QString key, std::optional<ByteRange> range, QString destination,
                                               ProgressPtr progress, CancelToken cancel, std::optional<QString> ifMatch)
{
    HttpRequest request = makeRequest("GET", url(key));
    // ByteRange's upper bound is exclusive while HTTP's is inclusive: lower 0 and upper 100 send
    // "bytes=0-99".
    if (range)
        request.setHeader("Range",
                          "bytes=" + QByteArray::number(range->lower) + '-' + QByteArray::number(range->upper - 1));
    if (ifMatch)
        request.setHeader("If-Match", '"' + ifMatch->toUtf8() + '"');
    // The temporary file is opened before any request goes out. If send throws, the unique_ptr
    // destroys it and the partial file with it.
    const std::unique_ptr<QTemporaryFile> download = openDownloadFile(destination);
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = reading,
                      .download = download.get(),
                      .destination = destination,
                      .progress = progress};
    const Response response = co_await send(std::move(exchange), cancel);
    // The destination is replaced only after an attempt succeeded; a failed download leaves it
    // untouched.
    moveIntoPlace(*download, destination);
    co_return GetResult{response.status, remoteItem(key, response)};
}

QCoro::Task<S3Client::GetResult> S3Client::getFrom(QString key, qint64 offset, std::optional<QString> ifMatch,
                                                   QString partialFile, QString shownPath, ProgressPtr progress,
                                                   CancelToken cancel)
{
    HttpRequest request = makeRequest("GET", url(key));
    // Offset 0 sends no Range and fetches the whole object; offset 500 sends "bytes=500-" for the
    // rest.
    if (offset > 0)
        request.setHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    if (ifMatch)
        request.setHeader("If-Match", '"' + ifMatch->toUtf8() + '"');
    // ReadWrite keeps existing contents. The rewind in attempt truncates only from the offset
    // onwards.
    QFile file(partialFile);
    if (!file.open(QIODevice::ReadWrite))
        throw FileError(shownPath, file.errorString());
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = reading,
                      .download = &file,
                      .downloadOffset = offset,
                      .destination = shownPath,
                      .progress = progress};
    const Response response = co_await send(std::move(exchange), cancel);
    // Nothing is renamed here: the partial file stays where the caller keeps it and is only
    // synced.
    if (::fsync(file.handle()) != 0)
        throw FileError(shownPath, QString::fromStdString(std::generic_category().message(errno)));
    co_return GetResult{response.status, remoteItem(key, response)};
}

QCoro::Task<QString> S3Client::put(QString key, QString sourceFile, PutOptions options, ProgressPtr progress,
                                   CancelToken cancel)
{
    const bool conditional = options.ifMatch || options.ifNoneMatch;
    try {
        // The first try carries the conditions; only a vendor 501 falls through to the second.
        co_return co_await putOnce(key, sourceFile, options, progress, cancel);
    } catch (const StorageError &error) {
        // A service without conditional writes answers 501: send it once more without the conditions.
        if (!conditional || error.kind() != StorageError::Kind::vendor || error.status() != 501)
            throw;
    }
    // Only the content type survives the retry. Both conditions are dropped, so this second write
    // is unconditional.
    const PutOptions unconditional{.contentType = options.contentType};
    co_return co_await putOnce(key, sourceFile, unconditional, progress, cancel);
}

QCoro::Task<QString> S3Client::putOnce(QString key, QString sourceFile, PutOptions options, ProgressPtr progress,
                                       CancelToken cancel)
{
    HttpRequest request = makeRequest("PUT", url(key));
    if (options.contentType)
        request.setHeader("Content-Type", options.contentType->toUtf8());
    if (options.ifMatch)
        request.setHeader("If-Match", '"' + options.ifMatch->toUtf8() + '"');
    if (options.ifNoneMatch)
        request.setHeader("If-None-Match", "*");
    // The span starts at 0 with no practical length limit.
    co_return co_await sendFile(std::move(request), sourceFile, 0, std::numeric_limits<qint64>::max(), progress,
                                cancel);
}

QCoro::Task<QString> S3Client::sendFile(HttpRequest request, QString sourceFile, qint64 offset, qint64 length,
                                        ProgressPtr progress, CancelToken cancel)
{
    // confirmStored turns a 2xx answer without an ETag into a failure.
    Exchange exchange{.request = std::move(request),
                      .operation = writing,
                      .source = Exchange::FileSpan{sourceFile, offset, length},
                      .progress = progress,
                      .confirm = confirmStored};
    const Response response = co_await send(std::move(exchange), cancel);
    // The returned ETag has its quotes stripped; multipart completion uses it per part.
    co_return etagOf(response);
}

QCoro::Task<void> S3Client::createFolder(QString key, CancelToken cancel)
{
    // A folder is a zero-byte object whose key ends in "/": "docs" becomes "docs/".
    if (!key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    HttpRequest request = makeRequest("PUT", url(key));
    request.setHeader("Content-Length", "0");
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = writing,
                      .confirm = confirmStored};
    co_await send(std::move(exchange), cancel);
}

QCoro::Task<void> S3Client::copy(QString from, QString to, CancelToken cancel)
{
    HttpRequest request = makeRequest("PUT", url(to));
    // The source lies in the same bucket and is named as "/bucket/encoded-key".
    request.setHeader("x-amz-copy-source", copySource(from));
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = copying,
                      .confirm = confirmCopied};
    co_await send(std::move(exchange), cancel);
}

QCoro::Task<void> S3Client::deleteKeys(QStringList keys, CancelToken cancel)
{
    // Some characters XML cannot carry even escaped: keys holding them go one request each.
    QStringList batched;
    QStringList alone;
    // Each key goes to exactly one list, keeping its original order within that list.
    for (const QString &key : keys)
        (S3XML::canCarry(key) ? batched : alone).append(key);

    // Each request takes at most deleteBatchSize keys; mid clamps the last batch to whatever
    // remains.
    for (qsizetype start = 0; start < batched.size(); start += deleteBatchSize) {
        const QByteArray body = S3XML::deleteObjects(batched.mid(start, deleteBatchSize));
        // The bare "delete" query item has no value, which selects the multi-object delete.
        HttpRequest request = makeRequest("POST", url(std::nullopt, {{QStringLiteral("delete"), std::nullopt}}));
        request.setHeader("Content-Type", "application/xml");
        // The MD5 is computed over exactly the body bytes sent and written as the base64 of the
        // raw digest.
        request.setHeader("Content-MD5", QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64());
        Exchange exchange{
            .request = std::move(request), .payloadHash = SigV4::sha256Hex(body), .operation = deleting, .body = body};
        const Response response = co_await send(std::move(exchange), cancel);

        // A 200 answer can still list per-key failures. The first one is thrown, carrying its key.
        // Later batches and the lone keys are then not sent, while keys already deleted stay
        // deleted.
        const QList<S3XML::DeleteError> failed = S3XML::deleteErrors(response.body);
        if (!failed.isEmpty()) {
            const S3XML::DeleteError &first = failed.first();
            throw StorageError::vendor(first.code, first.key + QStringLiteral(": ") + first.message, 200);
        }
    }
    for (const QString &key : alone)
        co_await send(makeRequest("DELETE", url(key)), SigV4::emptyPayloadHash(), deleting, cancel);
}

QCoro::Task<QString> S3Client::createMultipart(QString key, std::optional<QString> contentType, CancelToken cancel)
{
    HttpRequest request = makeRequest("POST", url(key, {{QStringLiteral("uploads"), std::nullopt}}));
    if (contentType)
        request.setHeader("Content-Type", contentType->toUtf8());
    const Response response = co_await send(request, SigV4::emptyPayloadHash(), writing, cancel);
    // The upload id is read from the response body; S3XML::uploadId handles a body that lacks one.
    co_return S3XML::uploadId(response.body);
}

QCoro::Task<QString> S3Client::uploadPart(QString key, QString uploadId, int partNumber, QString sourceFile,
                                          qint64 offset, qint64 length, ProgressPtr progress, CancelToken cancel)
{
    // partNumber and uploadId tie this part to the upload begun by createMultipart.
    HttpRequest request = makeRequest(
        "PUT",
        url(key,
            {{QStringLiteral("partNumber"), QString::number(partNumber)}, {QStringLiteral("uploadId"), uploadId}}));
    // sendFile requires an ETag and returns it; completeMultipart needs these per part.
    co_return co_await sendFile(std::move(request), sourceFile, offset, length, progress, cancel);
}

QCoro::Task<QString> S3Client::createMultipartCopy(QString key, ObjectProperties source, CancelToken cancel)
{
    HttpRequest request = makeRequest("POST", url(key, {{QStringLiteral("uploads"), std::nullopt}}));
    // The initiating request carries the source's content type and user metadata for the new
    // object.
    if (!source.contentType.isEmpty())
        request.setHeader("Content-Type", source.contentType.toUtf8());
    // objectProperties lower-cased the metadata names, so the headers go out lower-cased.
    for (const auto &[name, value] : source.metadata)
        request.setHeader(metadataPrefix + name.toUtf8(), value.toUtf8());
    const Response response = co_await send(request, SigV4::emptyPayloadHash(), copying, cancel);
    co_return S3XML::uploadId(response.body);
}

QCoro::Task<QString> S3Client::uploadPartCopy(QString key, QString uploadId, int partNumber, QString source,
                                              ByteRange range, CancelToken cancel)
{
    HttpRequest request = makeRequest(
        "PUT",
        url(key,
            {{QStringLiteral("partNumber"), QString::number(partNumber)}, {QStringLiteral("uploadId"), uploadId}}));
    request.setHeader("x-amz-copy-source", copySource(source));
    // The upper bound becomes inclusive: lower 0 and upper 100 send "bytes=0-99".
    request.setHeader("x-amz-copy-source-range",
                      "bytes=" + QByteArray::number(range.lower) + '-' + QByteArray::number(range.upper - 1));
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::emptyPayloadHash(),
                      .operation = copying,
                      .confirm = confirmPartCopied};
    const Response response = co_await send(std::move(exchange), cancel);
    // confirmPartCopied has already refused a response without this ETag, so the optional holds a
    // value here.
    co_return *copiedPartETag(response);
}

QCoro::Task<QMap<int, QString>> S3Client::listParts(QString key, QString uploadId, CancelToken cancel)
{
    // listParts and partSizes each page through every part again via allParts.
    co_return (co_await allParts(key, uploadId, cancel)).parts;
}

QCoro::Task<QMap<int, qint64>> S3Client::partSizes(QString key, QString uploadId, CancelToken cancel)
{
    co_return (co_await allParts(key, uploadId, cancel)).sizes;
}

QCoro::Task<S3XML::PartsPage> S3Client::allParts(QString key, QString uploadId, CancelToken cancel)
{
    S3XML::PartsPage all;
    std::optional<QString> marker;
    // Starting at 0 means the first marker given back must be at least 1.
    int lastMarker = 0;
    for (;;) {
        QList<SigV4::QueryItem> query{{QStringLiteral("uploadId"), uploadId},
                                      {QStringLiteral("max-parts"), QStringLiteral("1000")}};
        if (marker)
            query.append({QStringLiteral("part-number-marker"), *marker});
        const HttpRequest request = makeRequest("GET", url(key, query));
        const Response response = co_await send(request, SigV4::emptyPayloadHash(), reading, cancel);
        const S3XML::PartsPage page = S3XML::listParts(response.body);
        // The QMap inserts merge the pages; a part number repeated on a later page takes the later
        // value.
        all.parts.insert(page.parts);
        all.sizes.insert(page.sizes);
        if (!page.nextMarker)
            co_return all;

        // Each page must move past the last; a marker that stands still would page forever.
        bool ok = false;
        const int next = page.nextMarker->toInt(&ok);
        // The marker must parse as an integer, rise strictly and stay within highestPartNumber.
        // Going from 1000 to 1000 again, or to 900, is refused as a bad response.
        if (!ok || next <= lastMarker || next > highestPartNumber)
            throw StorageError::vendor(QStringLiteral("BadXML"), QStringLiteral("Unexpected ListParts response"), 200);
        lastMarker = next;
        marker = page.nextMarker;
    }
}

QCoro::Task<QList<UnfinishedUpload>> S3Client::listMultipartUploads(QString prefix, CancelToken cancel)
{
    QList<UnfinishedUpload> uploads;
    std::optional<S3XML::UploadsMarker> marker;
    for (;;) {
        // Url-encoded keys survive XML whatever characters they hold.
        QList<SigV4::QueryItem> query{{QStringLiteral("uploads"), std::nullopt},
                                      {QStringLiteral("encoding-type"), QStringLiteral("url")}};
        if (!prefix.isEmpty())
            query.append({QStringLiteral("prefix"), prefix});
        if (marker) {
            query.append({QStringLiteral("key-marker"), marker->key});
            query.append({QStringLiteral("upload-id-marker"), marker->uploadId});
        }
        const HttpRequest request = makeRequest("GET", url(std::nullopt, query));
        const Response response = co_await send(request, SigV4::emptyPayloadHash(), listing, cancel);
        S3XML::UploadsPage page = S3XML::listMultipartUploads(response.body);
        uploads.append(page.uploads);
        if (!page.next)
            co_return uploads;
        // Keys come in UTF-8 byte order: a marker that stands still or goes back would page forever.
        const QByteArray nextKey = page.next->key.toUtf8();
        // Going back in UTF-8 order is refused, and so is the same key with the same upload id.
        // The same key with a different upload id is allowed, since uploads of one key page by id.
        if (marker && (nextKey < marker->key.toUtf8() || (nextKey == marker->key.toUtf8() && page.next == marker)))
            throw StorageError::vendor(QStringLiteral("BadXML"),
                                       QStringLiteral("Unexpected ListMultipartUploads response"), 200);
        marker = std::move(page.next);
    }
}

QCoro::Task<void> S3Client::completeMultipart(QString key, QString uploadId, QMap<int, QString> parts,
                                              CancelToken cancel)
{
    // The parts come from a QMap, so the body lists them in ascending part number.
    const QByteArray body = S3XML::completeMultipart(parts);
    HttpRequest request = makeRequest("POST", url(key, {{QStringLiteral("uploadId"), uploadId}}));
    request.setHeader("Content-Type", "application/xml");
    Exchange exchange{.request = std::move(request),
                      .payloadHash = SigV4::sha256Hex(body),
                      .operation = writing,
                      .body = body,
                      .confirm = confirmNoErrorDocument};
    co_await send(std::move(exchange), cancel);
}

QCoro::Task<void> S3Client::abortMultipart(QString key, QString uploadId, CancelToken cancel)
{
    const HttpRequest request = makeRequest("DELETE", url(key, {{QStringLiteral("uploadId"), uploadId}}));
    // An abort counts as writing, so a 403 names the write operation.
    co_await send(request, SigV4::emptyPayloadHash(), writing, cancel);
}

QByteArray S3Client::copySource(const QString &key) const
{
    // For bucket "photos" and key "a/b" this gives "/photos/a/b", with each segment encoded as in
    // URL paths.
    return '/' + m_config.bucket.toUtf8() + '/' + encodePath(key);
}

QUrl S3Client::presignGet(const QString &key, std::chrono::milliseconds expires) const
{
    // The signature goes into the URL's query, valid for expires from now, so the link works
    // without headers.
    return SigV4::presign(url(key), "GET", m_credential, m_config.region, service, expires,
                          QDateTime::currentDateTimeUtc());
}

QCoro::Task<void> S3Client::probe(CancelToken cancel)
{
    const QString slash = QStringLiteral("/");
    // First a one-key listing of the root with "/" as delimiter. It checks reachability,
    // credentials and read permission before any write.
    co_await list(QString(), slash, std::nullopt, 1, cancel);

    // A new random lower-case identifier names each probe object.
    const QString key =
        QStringLiteral(".brisquel-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    HttpRequest request = makeRequest("PUT", url(key));
    request.setHeader("Content-Length", "0");
    // An access-denied write after a successful listing means the token can read but not write, so
    // it is reported as read-only. Any other failure propagates as is.
    bool readOnly = false;
    try {
        co_await send(request, SigV4::emptyPayloadHash(), writing, cancel);
    } catch (const StorageError &error) {
        if (error.kind() != StorageError::Kind::accessDenied)
            throw;
        readOnly = true;
    }
    if (readOnly)
        throw StorageError::readOnlyToken();

    const QStringList probeKeys{key};
    // The probe object is removed again through the same batched delete used for real keys.
    co_await deleteKeys(probeKeys, cancel);
}

} // namespace brisquel
