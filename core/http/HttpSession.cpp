/*
 * Hands curl's socket and timer requests to Qt: onSocket keeps a read and a write notifier per
 * socket, onTimer arms one single-shot timer, and each event calls act(), which lets curl work and
 * then collects finished transfers. HttpTransfer adds and removes its easy handle through add()
 * and remove(); m_transfers routes each done message to the transfer owning the handle, and
 * m_depth tells whether a call into curl is under way.
 */
#include "core/http/HttpSession.h"

#include "core/http/HttpTransfer.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <curl/curl.h>

namespace brisquel {

namespace {

// curl_global_init is not thread-safe in old versions; do it once, before the first handle.
void initialiseCurl()
{
    // A function-local static runs its initialiser once, at the first call.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(initialised);
}

} // namespace

HttpSession::HttpSession(QObject *parent)
    : QObject(parent), m_lastActivity(std::chrono::steady_clock::now().time_since_epoch().count())
{
    initialiseCurl();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &HttpSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &HttpSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, connectionsPerHost);
    // Up to 64 connections are kept in curl's cache across all hosts.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, connectionsPerHost * 4);
    m_timer.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT tells curl its own timer ran out rather than a socket being ready.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpSession::~HttpSession()
{
    // Each transfer takes its handle out as it ends, and the coroutine it resumes may destroy
    // others: hold them by guarded pointers, taken before any ends.
    QList<QPointer<HttpTransfer>> transfers;
    for (const auto &[easy, transfer] : m_transfers)
        transfers.append(transfer);
    for (const QPointer<HttpTransfer> &transfer : transfers) {
        if (transfer)
            transfer->sessionEnded();
    }
    m_sockets.clear();
    curl_multi_cleanup(m_multi);
}

std::chrono::steady_clock::time_point HttpSession::lastActivity() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastActivity.load()));
}

void HttpSession::noteActivity()
{
    m_lastActivity = std::chrono::steady_clock::now().time_since_epoch().count();
}

void HttpSession::add(HttpTransfer *transfer, CURL *easy)
{
    m_transfers.emplace(easy, transfer);
    curl_multi_add_handle(m_multi, easy);
}

void HttpSession::remove(CURL *easy)
{
    // A handle already taken out is not taken out again, so end() and the destructor may both call
    // this.
    if (m_transfers.erase(easy) == 0)
        return;
    // Raised so that insideCurl() is true for callbacks curl makes while removing.
    ++m_depth;
    curl_multi_remove_handle(m_multi, easy);
    --m_depth;
}

int HttpSession::onSocket(CURL *, int socket, int what, void *session, void *)
{
    static_cast<HttpSession *>(session)->watch(socket, what);
    return 0;
}

int HttpSession::onTimer(CURLM *, long milliseconds, void *session)
{
    auto *self = static_cast<HttpSession *>(session);
    // -1 asks for the timer to be deleted; 0 fires on the next event-loop pass.
    if (milliseconds < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(milliseconds));
    return 0;
}

void HttpSession::watch(int socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        auto found = m_sockets.find(socket);
        if (found == m_sockets.end())
            return;
        // The notifier may be the one whose signal is being delivered right now.
        for (std::unique_ptr<QSocketNotifier> *notifier : {&found->second.read, &found->second.write}) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                // Disabled at once so it fires no more, and deleted once control is back in the
                // event loop.
                notifier->release()->deleteLater();
            }
        }
        m_sockets.erase(found);
        return;
    }
    // The first event for a socket creates its entry; notifiers are made the first time a
    // direction is wanted and afterwards only enabled or disabled.
    SocketWatch &sockets = m_sockets[socket];
    const auto enable = [&](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, bool on,
                            int event) {
        if (!notifier && on) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            connect(notifier.get(), &QSocketNotifier::activated, this, [this, socket, event] { act(socket, event); });
        }
        if (notifier)
            notifier->setEnabled(on);
    };
    enable(sockets.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    enable(sockets.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
}

void HttpSession::act(int socket, int events)
{
    int running = 0;
    ++m_depth;
    curl_multi_socket_action(m_multi, socket, events, &running);
    --m_depth;
    collectFinished();
}

void HttpSession::collectFinished()
{
    // A finished transfer resumes its coroutine, which may destroy this session.
    const QPointer<HttpSession> self(this);
    int queued = 0;
    // Messages other than done, and handles already taken out, are skipped.
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = m_transfers.find(message->easy_handle);
        if (found == m_transfers.end())
            continue;
        // The message is only valid until the next call into curl, which ending the transfer makes.
        const CURLcode result = message->data.result;
        found->second->curlFinished(result);
        // The resumed coroutine destroyed the session: stop before touching m_multi again.
        if (!self)
            return;
    }
}

} // namespace brisquel
