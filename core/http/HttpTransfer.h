#pragma once

#include <memory>

#include "core/errors/FileError.h"
#include "core/http/CancelToken.h"
#include "core/http/HttpRequest.h"
#include "core/http/HttpResponse.h"
#include "core/http/Progress.h"
#include "core/http/ProgressDelegate.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

class QFileDevice;
class QIODevice;
class QNetworkAccessManager;

namespace brisquel {

// One HTTP exchange through the process-wide network session, sent exactly as it was signed:
// the URL is already in its encoded form, the header fields go out as given (Qt adds no Host
// of its own), redirects are not followed and HTTP/2 stays off. The answer's body is kept in
// memory, or streamed into a file when the answer is a success and a download file is set.
//
// Lives on the awaiting coroutine's frame. Cancelling the token, or the death of the owner's
// lifetime object, aborts the request at once and the transfer ends as cancelled.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    // Bodies held in memory are listings and small XML answers; error bodies only need their
    // error document. The caps keep a misbehaving server from exhausting memory.
    static constexpr qint64 maxBodyInMemory = 64LL * 1024 * 1024;
    static constexpr qint64 maxErrorBody = 1024LL * 1024;

    HttpTransfer(QNetworkAccessManager *session, HttpRequest request, std::chrono::milliseconds timeout,
                 CancelToken cancel, QObject *lifetime);
    ~HttpTransfer() override;

    void setBody(QByteArray body);
    // Streams the body from an open device; length is sent as Content-Length so that Qt
    // reads the device while sending instead of buffering it whole.
    // Takes the device: Qt may still read it after the reply is aborted, so it lives as long as the reply.
    void setBody(std::unique_ptr<QIODevice> device, qint64 length);
    void setDownload(QFileDevice *file);
    // Upload progress for request bodies, download progress for downloads.
    void setProgress(ProgressPtr progress) { m_delegate = ProgressDelegate(std::move(progress)); }

    // Any HTTP status comes back as it is. Throws StorageError (cancelled; network for a
    // transport failure or time-out; vendor ResponseTooLarge when a successful in-memory body
    // exceeds its cap) and FileError when the download file cannot be written.
    QCoro::Task<HttpResponse> run();

Q_SIGNALS:
    void done();

private:
    enum class Abort { none, cancelled, bodyTooLarge, errorBodyCapped, downloadFailed };

    QNetworkRequest networkRequest() const;
    QNetworkReply *start(const QNetworkRequest &request);
    void takeBody();
    void appendToMemory(const QByteArray &chunk, qint64 limit);
    void finish();
    void abort(Abort reason);
    HttpResponse result() const;

    QPointer<QNetworkAccessManager> m_session;
    HttpRequest m_request;
    std::chrono::milliseconds m_timeout;
    CancelToken m_cancel;
    QPointer<QObject> m_lifetime;
    bool m_lifetimeEnded = false;

    std::optional<QByteArray> m_body;
    std::unique_ptr<QIODevice> m_device;
    qint64 m_deviceLength = 0;
    QFileDevice *m_download = nullptr;
    ProgressDelegate m_delegate{nullptr};

    QPointer<QNetworkReply> m_reply;
    bool m_finished = false;
    Abort m_abort = Abort::none;
    std::optional<bool> m_toFile;
    qint64 m_written = 0;
    QByteArray m_received;
    std::optional<FileError> m_downloadError;
};

} // namespace brisquel
