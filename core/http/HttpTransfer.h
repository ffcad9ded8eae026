#pragma once

#include "core/errors/FileError.h"
#include "core/http/CancelToken.h"
#include "core/http/HttpRequest.h"
#include "core/http/HttpResponse.h"
#include "core/http/Progress.h"
#include "core/http/ProgressDelegate.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFileDevice;
class QIODevice;
struct curl_slist;

namespace brisquel {

class HttpSession;

// One HTTP/1.1 exchange through the session, sent exactly as it was signed: the request
// target goes out byte for byte (no dot segment is resolved), the header fields go out as
// given and none of curl's own are added, and redirects are not followed. The answer's body
// is kept in memory, handed to a sink, or written into a file when the answer is a success.
//
// Lives on the awaiting coroutine's frame. Cancelling the token, or the death of the owner's
// lifetime object, aborts the request at once and the transfer ends as cancelled.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    // Bodies held in memory are small XML answers; error bodies only need their error
    // document. The caps keep a misbehaving server from exhausting memory.
    static constexpr qint64 maxBodyInMemory = 64LL * 1024 * 1024;
    static constexpr qint64 maxErrorBody = 1024LL * 1024;
    static constexpr qint64 maxHeaderBytes = 256LL * 1024;

    struct Limits {
        std::chrono::milliseconds silence{60000}; // no byte moving for this long ends the request
        long lowSpeedBytesPerSecond = 1024; // slower than this ...
        std::chrono::seconds lowSpeedTime{60}; // ... for this long ends it too
    };

    // A successful body handed over piece by piece instead of kept; false stops the transfer,
    // which then ends with the answer as far as it came and an empty body.
    using Sink = std::function<bool(const char *data, qint64 size)>;

    // A connection that broke, went silent or was cut short: the request may be worth another try.
    static bool isTransient(int transportCode);

    HttpTransfer(HttpSession *session, HttpRequest request, Limits limits, CancelToken cancel, QObject *lifetime);
    ~HttpTransfer() override;

    void setBody(QByteArray body);
    // Streams the body from an open, seekable device of that length; sourcePath names it in errors.
    void setBody(std::unique_ptr<QIODevice> device, qint64 length, QString sourcePath);
    // A successful answer's body goes into file; errors writing it name shownPath.
    void setDownload(QFileDevice *file, QString shownPath);
    void setSink(Sink sink) { m_sink = std::move(sink); }
    // Upload progress for request bodies, download progress for downloads.
    void setProgress(ProgressPtr progress) { m_delegate = ProgressDelegate(std::move(progress)); }

    // Any HTTP status comes back as it is. Throws StorageError (cancelled; network for a
    // transport failure, a time-out, a service too slow or an answer cut short; vendor
    // ResponseTooLarge when a successful in-memory body exceeds its cap) and FileError when
    // the request body cannot be read or the download file cannot be written.
    QCoro::Task<HttpResponse> run();

Q_SIGNALS:
    void done();

private:
    friend class HttpSession;
    enum class Abort {
        none,
        cancelled,
        timedOut,
        headersTooLarge,
        bodyTooLarge,
        errorBodyCapped,
        sinkStopped,
        fileFailed
    };

    void configure();
    void curlFinished(int result);
    void sessionEnded();
    void abort(Abort reason);
    void end();
    void noteActivity();
    void checkSilence();
    HttpResponse result() const;
    void checkLength(const HttpResponse &response) const;

    static size_t onHeader(char *data, size_t size, size_t count, void *transfer);
    static size_t onWrite(char *data, size_t size, size_t count, void *transfer);
    static size_t onRead(char *data, size_t size, size_t count, void *transfer);
    static int onSeek(void *transfer, qint64 offset, int origin);
    static int onRequestReady(void *transfer, char *, char *, int, int);
    size_t takeHeader(const char *data, size_t size);
    size_t takeBody(const char *data, size_t size);
    bool writeToFile(const char *data, size_t size);
    size_t giveBody(char *data, size_t size);

    QPointer<HttpSession> m_session;
    HttpRequest m_request;
    Limits m_limits;
    CancelToken m_cancel;
    QPointer<QObject> m_lifetime;
    bool m_lifetimeEnded = false;

    void *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    char m_errorText[256] = {};

    std::optional<QByteArray> m_body;
    std::unique_ptr<QIODevice> m_device;
    qint64 m_bodyLength = 0;
    qint64 m_bodySent = 0;
    QString m_sourcePath;
    QFileDevice *m_download = nullptr;
    QString m_downloadPath;
    Sink m_sink;
    ProgressDelegate m_delegate{nullptr};

    QTimer m_silence;
    QElapsedTimer m_sinceActivity;
    bool m_requestSent = false;

    bool m_running = false;
    bool m_finished = false;
    Abort m_abort = Abort::none;
    int m_curlResult = 0;
    HttpResponse m_response;
    std::optional<bool> m_toFile;
    qint64 m_received = 0;
    qint64 m_headerBytes = 0;
    std::optional<FileError> m_fileError;
};

} // namespace brisquel
