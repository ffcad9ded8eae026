#include "core/http/HttpTransfer.h"

#include "core/errors/StorageError.h"

#include <QCoroSignal>
#include <QFileDevice>
#include <QNetworkAccessManager>

namespace brisquel {

namespace {

// Downloads are drained into the file as they arrive; this bounds what Qt holds meanwhile.
constexpr qint64 downloadReadBuffer = 1024 * 1024;

// Errors Qt reports when the connection itself failed, as opposed to those it derives from
// an HTTP status (403 gives ContentAccessDenied, 500 InternalServerError, and so on).
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ContentReSendError || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

} // namespace

HttpTransfer::HttpTransfer(QNetworkAccessManager *session, HttpRequest request, std::chrono::milliseconds timeout,
                           CancelToken cancel, QObject *lifetime)
    : m_session(session), m_request(std::move(request)), m_timeout(timeout), m_cancel(std::move(cancel)),
      m_lifetime(lifetime)
{
    if (lifetime)
        connect(lifetime, &QObject::destroyed, this, [this] {
            m_lifetimeEnded = true;
            abort(Abort::cancelled);
        });
}

HttpTransfer::~HttpTransfer()
{
    if (!m_reply)
        return;
    disconnect(m_reply, nullptr, this, nullptr);
    if (m_reply->isRunning())
        m_reply->abort();
    m_reply->deleteLater();
}

void HttpTransfer::setBody(QByteArray body)
{
    m_body = std::move(body);
    m_device.reset();
}

void HttpTransfer::setBody(std::unique_ptr<QIODevice> device, qint64 length)
{
    m_device = std::move(device);
    m_deviceLength = length;
    m_body.reset();
}

void HttpTransfer::setDownload(QFileDevice *file)
{
    m_download = file;
}

QNetworkRequest HttpTransfer::networkRequest() const
{
    QNetworkRequest request(m_request.url);
    for (const auto &[name, value] : m_request.headers)
        request.setRawHeader(name, value);
    // Left to Qt, it would ask for gzip and silently inflate objects stored compressed.
    if (!m_request.hasHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");
    if (m_device) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_deviceLength);
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    return request;
}

QNetworkReply *HttpTransfer::start(const QNetworkRequest &request)
{
    const QByteArray &method = m_request.method;
    // A custom HEAD would make Qt wait for a body that never comes.
    if (method == "HEAD")
        return m_session->head(request);
    if (m_device) {
        QNetworkReply *reply = m_session->sendCustomRequest(request, method, m_device.get());
        m_device.release()->setParent(reply);
        return reply;
    }
    // PUT and POST always carry a body, if only an empty one, so that Content-Length: 0 goes out.
    if (m_body || method == "PUT" || method == "POST")
        return m_session->sendCustomRequest(request, method, m_body.value_or(QByteArray()));
    return m_session->sendCustomRequest(request, method);
}

QCoro::Task<HttpResponse> HttpTransfer::run()
{
    if (m_cancel.isCancelled() || m_lifetimeEnded || !m_session)
        throw StorageError::cancelled();

    m_reply = start(networkRequest());
    if (m_download)
        m_reply->setReadBufferSize(downloadReadBuffer);
    connect(m_reply, &QIODevice::readyRead, this, &HttpTransfer::takeBody);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::finish);
    // The session owns its replies; if it goes away, so does the reply, without finishing.
    connect(m_reply, &QObject::destroyed, this, &HttpTransfer::finish);
    if (m_deviceLength > 0 || m_body) {
        const qint64 length = m_body ? m_body->size() : m_deviceLength;
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this, length](qint64 sent, qint64 total) {
            // Qt closes every upload with a report of 0 of 0, which would undo the real count.
            if (sent == 0 && total == 0 && length > 0)
                return;
            m_delegate.bodySent(sent, total);
        });
    }
    const QMetaObject::Connection cancelConnection = m_cancel.onCancel(this, [this] { abort(Abort::cancelled); });

    if (!m_finished)
        co_await qCoro(this, &HttpTransfer::done);
    disconnect(cancelConnection);
    co_return result();
}

void HttpTransfer::takeBody()
{
    if (!m_reply)
        return;
    if (!m_toFile) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_toFile = m_download && status >= 200 && status <= 299;
    }
    while (m_abort == Abort::none && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(m_reply->bytesAvailable());
        if (!*m_toFile) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            appendToMemory(chunk, status >= 200 && status <= 299 ? maxBodyInMemory : maxErrorBody);
            continue;
        }
        if (m_download->write(chunk) != chunk.size()) {
            m_downloadError.emplace(m_download->fileName(), m_download->errorString());
            abort(Abort::downloadFailed);
            return;
        }
        m_written += chunk.size();
        bool known = false;
        const qint64 expected = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        m_delegate.bodyWritten(m_written, known ? expected : -1);
    }
}

void HttpTransfer::appendToMemory(const QByteArray &chunk, qint64 limit)
{
    if (m_received.size() + chunk.size() <= limit) {
        m_received += chunk;
        return;
    }
    m_received += chunk.left(limit - m_received.size());
    abort(limit == maxErrorBody ? Abort::errorBodyCapped : Abort::bodyTooLarge);
}

void HttpTransfer::finish()
{
    if (m_finished)
        return;
    if (m_abort == Abort::none)
        takeBody();
    m_finished = true;
    Q_EMIT done();
}

void HttpTransfer::abort(Abort reason)
{
    if (m_finished || m_abort != Abort::none)
        return;
    m_abort = reason;
    if (m_reply)
        m_reply->abort();
}

HttpResponse HttpTransfer::result() const
{
    if (m_abort == Abort::cancelled || m_lifetimeEnded || !m_reply)
        throw StorageError::cancelled();
    if (m_abort == Abort::downloadFailed)
        throw *m_downloadError;

    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_abort == Abort::bodyTooLarge)
        throw StorageError::vendor(
            QStringLiteral("ResponseTooLarge"),
            QStringLiteral("The response is larger than %1.").arg(StorageError::binaryByteCount(maxBodyInMemory)),
            status);

    const QNetworkReply::NetworkError error = m_reply->error();
    const bool answered = status > 0 && (m_abort == Abort::errorBodyCapped || !isTransportError(error));
    if (!answered) {
        // Nobody here aborted, so Qt did: its transfer time-out ends a request that way.
        if (error == QNetworkReply::OperationCanceledError)
            throw StorageError::network({QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")});
        throw StorageError::network({error, m_reply->errorString()});
    }

    HttpResponse response;
    response.status = status;
    response.headers = m_reply->rawHeaderPairs();
    response.body = m_received;
    return response;
}

} // namespace brisquel
