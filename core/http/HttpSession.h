#pragma once

#include "core/http/HttpRequest.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <unordered_map>

typedef void CURLM;
typedef void CURL;

class QSocketNotifier;

namespace brisquel {

class HttpTransfer;

// The process's one libcurl multi handle, driven from the Qt event loop of the thread that
// made it: curl names the sockets it waits on and when it next wants a call, and socket
// notifiers and one timer hand those events back. Connections are kept alive and reused
// between requests, a few per host.
//
// Destroying the session ends every transfer still in flight as cancelled.
class HttpSession : public QObject {
    Q_OBJECT
public:
    // Requests beyond this wait for a free connection to the same host.
    static constexpr long connectionsPerHost = 16;

    explicit HttpSession(QObject *parent = nullptr);
    ~HttpSession() override;

    // When a request last went out or a byte of any transfer last moved; the time it was made
    // before that. Readable from any thread: a caller waiting for work of several requests tells
    // a silent service from a busy one by it.
    std::chrono::steady_clock::time_point lastActivity() const;

Q_SIGNALS:
    // Every request as it goes out, and its end: status 0 when no whole answer arrived.
    void started(const brisquel::HttpRequest &request);
    void finished(const brisquel::HttpRequest &request, int status);

private:
    friend class HttpTransfer;

    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    void add(HttpTransfer *transfer, CURL *easy);
    // Takes the handle out of the multi handle; safe from any event handler, not from a curl callback.
    void remove(CURL *easy);
    bool insideCurl() const { return m_depth > 0; }
    void noteActivity();

    static int onSocket(CURL *easy, int socket, int what, void *session, void *socketData);
    static int onTimer(CURLM *multi, long milliseconds, void *session);
    void watch(int socket, int what);
    void act(int socket, int events);
    void collectFinished();

    CURLM *m_multi;
    QTimer m_timer;
    std::unordered_map<int, SocketWatch> m_sockets;
    std::unordered_map<CURL *, HttpTransfer *> m_transfers;
    int m_depth = 0;
    std::atomic<std::chrono::steady_clock::rep> m_lastActivity;
};

} // namespace brisquel
