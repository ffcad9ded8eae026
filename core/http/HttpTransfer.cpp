/*
 * Runs one HTTP request as a curl easy handle inside HttpSession and gives its answer to an
 * awaiting coroutine. run() configures the handle, hands it to the session and waits for done();
 * curl's static callbacks feed takeHeader, takeBody and giveBody, which gather status and fields,
 * send the body to memory, a sink or a download file, and read the request body from bytes or a
 * device. Every ending, whether curl's result, cancellation, silence, the lifetime object's
 * destruction or a limit a callback hit, goes through end(), which acts once, and result() turns
 * the recorded abort reason and curl code into a response or a thrown error.
 */
#include "core/http/HttpTransfer.h"

#include "core/errors/StorageError.h"
#include "core/http/HttpSession.h"

#include <QCoroSignal>
#include <QFileDevice>
#include <cerrno>
#include <curl/curl.h>
#include <system_error>
#include <unistd.h>

namespace brisquel {

namespace {

// 512 KiB, used as curl's receive buffer for downloads and its send buffer for device bodies.
constexpr long bigBuffer = 512 * 1024;

bool isSuccess(int status)
{
    // Only 2xx counts; redirects are never followed, so a 3xx answer is not a success either.
    return status >= 200 && status <= 299;
}

QString systemReason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// "bytes 0-99/1000" → 100; nothing when the field is not a satisfied byte range.
std::optional<qint64> rangeLength(const QByteArray &contentRange)
{
    const qsizetype space = contentRange.indexOf(' ');
    const qsizetype dash = contentRange.indexOf('-');
    const qsizetype slash = contentRange.indexOf('/');
    if (space < 0 || dash < space || slash < dash)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = contentRange.mid(space + 1, dash - space - 1).toLongLong(&firstOk);
    const qint64 last = contentRange.mid(dash + 1, slash - dash - 1).toLongLong(&lastOk);
    if (!firstOk || !lastOk || last < first)
        return std::nullopt;
    return last - first + 1;
}

StorageError cutShort(const QString &description)
{
    return StorageError::network({CURLE_PARTIAL_FILE, description});
}

} // namespace

bool HttpTransfer::isTransient(int transportCode)
{
    // Timeouts, send and receive errors, an empty answer and a short body are transient; every
    // other code is not.
    switch (transportCode) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

HttpTransfer::HttpTransfer(HttpSession *session, HttpRequest request, Limits limits, CancelToken cancel,
                           QObject *lifetime)
    : m_session(session), m_request(std::move(request)), m_limits(limits), m_cancel(std::move(cancel)),
      m_lifetime(lifetime)
{
    // Destroying the lifetime object cancels the transfer, and the flag keeps result() reporting
    // cancellation.
    if (lifetime)
        connect(lifetime, &QObject::destroyed, this, [this] {
            m_lifetimeEnded = true;
            abort(Abort::cancelled);
        });
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &HttpTransfer::checkSilence);
}

HttpTransfer::~HttpTransfer()
{
    // Only a handle made by run() needs taking out and freeing; remove() ignores one that end()
    // already took out.
    if (m_easy) {
        if (m_session)
            m_session->remove(m_easy);
        curl_easy_cleanup(m_easy);
    }
    curl_slist_free_all(m_headerList);
}

void HttpTransfer::setBody(QByteArray body)
{
    // The length is taken before the move; the two body forms exclude each other, so setting one
    // clears the other.
    m_bodyLength = body.size();
    m_body = std::move(body);
    m_device.reset();
}

void HttpTransfer::setBody(std::unique_ptr<QIODevice> device, qint64 length, QString sourcePath)
{
    m_device = std::move(device);
    m_bodyLength = length;
    m_sourcePath = std::move(sourcePath);
    m_body.reset();
}

void HttpTransfer::setDownload(QFileDevice *file, QString shownPath)
{
    m_download = file;
    m_downloadPath = std::move(shownPath);
}

void HttpTransfer::configure()
{
    CURL *easy = m_easy;
    const QByteArray target = m_request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, target.constData());
    // The path was signed with its dot segments; resolving them would send another request.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    // Connecting gets the same limit as silence; after that only the low-speed limit is curl's
    // own.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.silence.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(m_limits.lowSpeedTime.count()));

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::onRequestReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

    const QByteArray &method = m_request.method;
    // PUT and POST always carry a body, if only an empty one, so that Content-Length: 0 goes out.
    const bool hasBody = m_body || m_device || method == "PUT" || method == "POST";
    // Big buffers mean fewer calls per byte for the file transfers; small answers keep the default.
    if (m_download)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, bigBuffer);
    if (m_device)
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, bigBuffer);
    // HEAD asks for no body; any request with a body is sent as an upload of exactly m_bodyLength
    // bytes.
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_bodyLength));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &HttpTransfer::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    }
    // Upload mode alone would send PUT, so every method but GET and HEAD is named, e.g. POST or
    // DELETE.
    if (method != "GET" && method != "HEAD")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());

    for (const auto &[name, value] : m_request.headers)
        // curl drops a field given with an empty value; "Name;" is how it sends one.
        m_headerList =
            curl_slist_append(m_headerList, (value.isEmpty() ? name + ';' : name + ": " + value).constData());
    // Left to itself, curl would add fields nobody signed, and wait for 100 Continue.
    if (!m_request.hasHeader("Accept-Encoding"))
        m_headerList = curl_slist_append(m_headerList, "Accept-Encoding: identity");
    // An empty value after the colon removes the field curl would add itself.
    m_headerList = curl_slist_append(m_headerList, "Accept:");
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList);
}

QCoro::Task<HttpResponse> HttpTransfer::run()
{
    // Checked before a handle exists, so a cancelled request never goes out.
    if (m_cancel.isCancelled() || m_lifetimeEnded || !m_session)
        throw StorageError::cancelled();

    m_easy = curl_easy_init();
    configure();
    m_running = true;
    m_sinceActivity.start();
    m_silence.start(m_limits.silence);
    m_session->add(this, m_easy);
    Q_EMIT m_session->started(m_request);
    // Connected after the handle is added, so a cancel from here on aborts the running transfer.
    const QMetaObject::Connection cancelConnection = m_cancel.onCancel(this, [this] { abort(Abort::cancelled); });

    // If end() already ran and emitted done(), waiting would never resume.
    if (!m_finished)
        co_await qCoro(this, &HttpTransfer::done);
    disconnect(cancelConnection);
    // result() may throw; a non-2xx status alone is returned, not thrown.
    co_return result();
}

size_t HttpTransfer::onHeader(char *data, size_t size, size_t count, void *transfer)
{
    return static_cast<HttpTransfer *>(transfer)->takeHeader(data, size * count);
}

size_t HttpTransfer::onWrite(char *data, size_t size, size_t count, void *transfer)
{
    return static_cast<HttpTransfer *>(transfer)->takeBody(data, size * count);
}

size_t HttpTransfer::onRead(char *data, size_t size, size_t count, void *transfer)
{
    return static_cast<HttpTransfer *>(transfer)->giveBody(data, size * count);
}

int HttpTransfer::onSeek(void *transfer, qint64 offset, int origin)
{
    auto *self = static_cast<HttpTransfer *>(transfer);
    // Only absolute positions within the body can be reached; CANTSEEK leaves curl to cope another
    // way, while FAIL ends the transfer.
    if (origin != SEEK_SET || offset < 0 || offset > self->m_bodyLength)
        return CURL_SEEKFUNC_CANTSEEK;
    if (self->m_device && !self->m_device->seek(offset))
        return CURL_SEEKFUNC_FAIL;
    // giveBody resumes from here, e.g. a rewind to 0 sends the whole body again.
    self->m_bodySent = offset;
    return CURL_SEEKFUNC_OK;
}

int HttpTransfer::onRequestReady(void *transfer, char *, char *, int, int)
{
    // Connected: from here on, silence is the server's.
    auto *self = static_cast<HttpTransfer *>(transfer);
    self->m_requestSent = true;
    self->noteActivity();
    return CURL_PREREQFUNC_OK;
}

void HttpTransfer::noteActivity()
{
    m_sinceActivity.restart();
    if (m_session)
        m_session->noteActivity();
}

void HttpTransfer::checkSilence()
{
    // While curl waits for a free connection the request has not been sent; that is no silence.
    if (!m_requestSent) {
        m_silence.start(m_limits.silence);
        return;
    }
    // E.g. a 30 s limit with the last byte 12 s ago rearms for 18 s; 30 s or more aborts.
    const auto quiet = std::chrono::milliseconds(m_sinceActivity.elapsed());
    if (quiet >= m_limits.silence)
        abort(Abort::timedOut);
    else
        m_silence.start(m_limits.silence - quiet);
}

size_t HttpTransfer::takeHeader(const char *data, size_t size)
{
    noteActivity();
    m_headerBytes += qint64(size);
    // Counts every header line, interim answers included; returning less than size makes curl stop
    // with a write error.
    if (m_headerBytes > maxHeaderBytes) {
        m_abort = Abort::headersTooLarge;
        return 0;
    }
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line: an interim 1xx answer is over, the real one begins.
        const QList<QByteArray> parts = line.split(' ');
        // "HTTP/1.1 404 Not Found" gives 404 and, after the second space, "Not Found"; "HTTP/1.1
        // 200" gives an empty reason.
        m_response.status = parts.value(1).toInt();
        m_response.reason = parts.size() > 2 ? line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1) : QByteArray();
        m_response.headers.clear();
        return size;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        m_response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return size;
}

size_t HttpTransfer::takeBody(const char *data, size_t size)
{
    noteActivity();
    const bool success = isSuccess(m_response.status);
    // Decided on the first body bytes and kept: only a successful download goes to the file, an
    // error body to memory.
    if (!m_toFile)
        m_toFile = m_download && success;
    m_received += qint64(size);

    if (*m_toFile) {
        if (!writeToFile(data, size))
            return 0;
        const std::optional<QByteArray> length = m_response.header("Content-Length");
        m_delegate.bodyWritten(m_received, length ? length->toLongLong() : -1);
        return size;
    }
    if (success && m_sink) {
        // The sink returns false to stop; result() then returns the response without error.
        if (m_sink(data, qint64(size)))
            return size;
        m_abort = Abort::sinkStopped;
        return 0;
    }
    // E.g. with 100 bytes of room left, a 300-byte chunk stores 100 bytes and stops the transfer.
    const qint64 limit = success ? maxBodyInMemory : maxErrorBody;
    const qint64 room = limit - m_response.body.size();
    m_response.body.append(data, qsizetype(std::min<qint64>(room, qint64(size))));
    if (qint64(size) <= room)
        return size;
    m_abort = success ? Abort::bodyTooLarge : Abort::errorBodyCapped;
    return 0;
}

bool HttpTransfer::writeToFile(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_download->handle(), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A full disk reports no error for a short write; ask again to hear why.
            const int error = written < 0 ? errno : ENOSPC;
            m_fileError.emplace(m_downloadPath, systemReason(error));
            m_abort = Abort::fileFailed;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

size_t HttpTransfer::giveBody(char *data, size_t size)
{
    noteActivity();
    qint64 given = 0;
    if (m_body) {
        // Copies from where the last call stopped; at the end given is 0, which tells curl the
        // body is over.
        given = std::min<qint64>(qint64(size), m_body->size() - m_bodySent);
        memcpy(data, m_body->constData() + m_bodySent, size_t(given));
    } else if (m_device) {
        // Reads no further than the declared length, even if the device holds more.
        given = m_device->read(data, std::min<qint64>(qint64(size), m_bodyLength - m_bodySent));
        if (given < 0) {
            m_fileError.emplace(m_sourcePath, m_device->errorString());
            m_abort = Abort::fileFailed;
            return CURL_READFUNC_ABORT;
        }
    }
    m_bodySent += given;
    if (m_bodyLength > 0)
        m_delegate.bodySent(m_bodySent, m_bodyLength);
    return size_t(given);
}

void HttpTransfer::curlFinished(int result)
{
    m_curlResult = result;
    end();
}

void HttpTransfer::sessionEnded()
{
    m_lifetimeEnded = true;
    abort(Abort::cancelled);
}

void HttpTransfer::abort(Abort reason)
{
    // Ignored before run() starts the transfer, after it ends, and once a reason is set: the first
    // reason wins.
    if (!m_running || m_finished || m_abort != Abort::none)
        return;
    m_abort = reason;
    // Taking the handle out closes its connection, so the server sees the request end.
    if (m_session && m_session->insideCurl())
        QMetaObject::invokeMethod(this, &HttpTransfer::end, Qt::QueuedConnection);
    else
        end();
}

void HttpTransfer::end()
{
    if (m_finished)
        return;
    m_finished = true;
    m_silence.stop();
    if (m_session) {
        m_session->remove(m_easy);
        // Listeners get the status only for a whole answer: no abort and curl's result OK.
        const bool whole = m_abort == Abort::none && m_curlResult == CURLE_OK;
        Q_EMIT m_session->finished(m_request, whole ? m_response.status : 0);
    }
    // The awaiting coroutine resumes inside this emission and may destroy this object.
    Q_EMIT done();
}

HttpResponse HttpTransfer::result() const
{
    // Abort reasons are checked before curl's result, which after a callback stop would not say
    // why.
    switch (m_abort) {
    case Abort::cancelled:
        throw StorageError::cancelled();
    case Abort::timedOut:
        throw StorageError::network({CURLE_OPERATION_TIMEDOUT, QStringLiteral("The request timed out.")});
    case Abort::fileFailed:
        throw *m_fileError;
    case Abort::headersTooLarge:
        throw StorageError::network(
            {CURLE_WRITE_ERROR, QStringLiteral("The service sent more header fields than an answer can hold.")});
    case Abort::bodyTooLarge:
        throw StorageError::vendor(
            QStringLiteral("ResponseTooLarge"),
            QStringLiteral("The response is larger than %1.").arg(StorageError::binaryByteCount(maxBodyInMemory)),
            m_response.status);
    case Abort::errorBodyCapped:
    // A capped error body or a stopped sink still yields the status and what arrived.
    case Abort::sinkStopped:
        return m_response;
    case Abort::none:
        break;
    }
    // The session or lifetime object ending counts as cancellation even when no abort reason was
    // recorded.
    if (m_lifetimeEnded)
        throw StorageError::cancelled();
    // E.g. 1024 bytes per second over 30 seconds reads "less than 1 KB/s for 30 seconds"; a
    // timeout before sending falls to the generic message below.
    if (m_curlResult == CURLE_OPERATION_TIMEDOUT && m_requestSent)
        // The only clock curl keeps after connecting is the low-speed limit.
        throw StorageError::network({CURLE_OPERATION_TIMEDOUT,
                                     QStringLiteral("The service is too slow: less than %1/s for %2 seconds.")
                                         .arg(StorageError::binaryByteCount(m_limits.lowSpeedBytesPerSecond))
                                         .arg(m_limits.lowSpeedTime.count())});
    if (m_curlResult != CURLE_OK) {
        const QString detail = QString::fromUtf8(m_errorText);
        throw StorageError::network(
            {m_curlResult, detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(m_curlResult))) : detail});
    }
    checkLength(m_response);
    return m_response;
}

void HttpTransfer::checkLength(const HttpResponse &response) const
{
    // Only a successful answer with a body is checked: not HEAD, not 204.
    if (!isSuccess(response.status) || m_request.method == "HEAD" || response.status == 204)
        return;
    // curl holds a body to its Content-Length and a chunked body to its last chunk; an answer
    // with neither ends when the connection does, which a cut can fake.
    const std::optional<QByteArray> length = response.header("Content-Length");
    const bool chunked = response.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked");
    if (!length && !chunked)
        throw cutShort(QStringLiteral("The service sent an answer without its length, so it may be incomplete."));
    // In-memory bodies stop at the framing check; the byte count is checked only for file
    // downloads.
    if (!m_toFile.value_or(false))
        return;
    const std::optional<QByteArray> range = response.header("Content-Range");
    // The Content-Range length wins over Content-Length, e.g. "bytes 100-199/1000" expects 100.
    std::optional<qint64> expected = range ? rangeLength(*range) : std::nullopt;
    if (!expected && length)
        expected = length->toLongLong();
    // E.g. 60 bytes received of 100 expected throws "ended after 60 of 100 bytes" as a transient
    // error.
    if (expected && *expected != m_received)
        throw cutShort(QStringLiteral("The download ended after %1 of %2 bytes.").arg(m_received).arg(*expected));
}

} // namespace brisquel
