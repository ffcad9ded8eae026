#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

namespace brisquel::test {

// A loopback HTTP/1.1 server whose answers the test scripts, for what a real S3 server will
// not do on demand: odd statuses, error documents in a 200, stalled or cut-off bodies,
// huge bodies, slow uploads. Every request is recorded raw for assertions.
class FaultServer : public QObject {
    Q_OBJECT
public:
    using Fields = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray line; // request line as received, without CRLF
        QByteArray method;
        QByteArray target; // request target exactly as sent: encoded path and query
        Fields headers; // in order, names as sent
        QByteArray body; // the whole body (uploads that are only drained keep none)
        qint64 bodyLength = 0;
        bool clientClosedEarly = false; // the client hung up before the answer was complete

        std::optional<QByteArray> header(const QByteArray &name) const;
        int headerCount(const QByteArray &name) const;
    };

    struct Reply {
        enum class Mode {
            complete, // status, headers and body
            noAnswer, // reads the request and never answers
            stallBody, // headers and the first `sent` body bytes, then silence
            closeEarly, // headers and the first `sent` body bytes, then the connection closes
            trickleBody, // the body in pieces of `piece` bytes, one every `interval`
            generatedBody, // `length` bytes: `body`, then `filler` over and over, as fast as the client takes them
        };
        int status = 200;
        Fields headers;
        QByteArray body;
        Mode mode = Mode::complete;
        qint64 sent = 0;
        qint64 length = 0;
        QByteArray filler = "x";
        std::chrono::milliseconds interval{20};
        qint64 piece = 64 * 1024; // what trickleBody sends each interval
        bool withoutLength = false; // no Content-Length: the body ends when the connection closes
        // Upload bodies are read in 64 KiB pieces, one every `interval`, and not kept.
        bool drainUploadSlowly = false;

        static Reply xml(int status, const QByteArray &body);
        static Reply error(int status, const QByteArray &code, const QByteArray &message);
    };

    using Handler = std::function<Reply(const Request &)>;

    FaultServer();
    ~FaultServer() override;

    // Settles each request by calling handler with it.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers requests in order with these replies; later requests get 500 "unscripted".
    void script(QList<Reply> replies);

    QUrl endpoint() const;
    QList<Request> requests() const;
    qint64 bytesServed() const { return m_bytesServed; }

private:
    class Connection;
    friend class Connection;

    Reply replyFor(const Request &request);
    int record(const Request &request);
    Request &recorded(int index);

    QTcpServer m_server;
    Handler m_handler;
    QList<Reply> m_script;
    QList<std::shared_ptr<Request>> m_requests;
    qint64 m_bytesServed = 0;
};

} // namespace brisquel::test
