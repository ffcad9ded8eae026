#include "tests/support/FaultServer.h"

#include "core/http/HttpResponse.h"

#include <QTcpSocket>
#include <QTimer>

namespace brisquel::test {

namespace {

constexpr qint64 piece = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    const char *phrase = HttpResponse::standardPhrase(status);
    return phrase ? QByteArray(phrase) : QByteArray("Status");
}

} // namespace

std::optional<QByteArray> FaultServer::Request::header(const QByteArray &name) const
{
    for (const auto &[field, value] : headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

int FaultServer::Request::headerCount(const QByteArray &name) const
{
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto &field) {
        return field.first.compare(name, Qt::CaseInsensitive) == 0;
    }));
}

FaultServer::Reply FaultServer::Reply::xml(int status, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/xml"}};
    reply.body = body;
    return reply;
}

FaultServer::Reply FaultServer::Reply::error(int status, const QByteArray &code, const QByteArray &message)
{
    return xml(status,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message
                   + "</Message><RequestId>1</RequestId></Error>");
}

// One client connection: reads requests one after another and plays the scripted answers.
class FaultServer::Connection : public QObject {
public:
    Connection(FaultServer *server, QTcpSocket *socket) : QObject(socket), m_server(server), m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readRequest);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::feedGeneratedBody);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::clientGone);
        connect(&m_timer, &QTimer::timeout, this, &Connection::tick);
    }

private:
    enum class State { requestHead, requestBody, answering, idle };

    void readRequest()
    {
        if (m_state == State::requestHead) {
            m_buffer += m_socket->readAll();
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            startRequest(m_buffer.left(end));
            m_buffer.remove(0, end + 4);
        }
        if (m_state != State::requestBody)
            return;
        if (m_reply.drainUploadSlowly) {
            if (!m_timer.isActive())
                m_timer.start(m_reply.interval);
            return;
        }
        m_buffer += m_socket->readAll();
        const QByteArray bytes = m_buffer.left(m_bodyRemaining);
        m_buffer.remove(0, bytes.size());
        takeBody(bytes, true);
    }

    void startRequest(const QByteArray &head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines)
            line = line.endsWith('\r') ? line.chopped(1) : line;
        Request request;
        request.line = lines.value(0);
        const QList<QByteArray> parts = request.line.split(' ');
        request.method = parts.value(0);
        request.target = parts.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        }
        m_index = m_server->record(request);
        m_reply = m_server->replyFor(request);
        m_bodyRemaining = request.header("Content-Length").value_or("0").toLongLong();
        m_state = State::requestBody;
        // A small read buffer lets the client feel the slowness instead of the kernel hiding it.
        m_socket->setReadBufferSize(m_reply.drainUploadSlowly ? piece : 0);
        if (m_bodyRemaining == 0)
            answer();
    }

    void takeBody(const QByteArray &bytes, bool keep)
    {
        Request &request = m_server->recorded(m_index);
        if (keep)
            request.body += bytes;
        request.bodyLength += bytes.size();
        m_bodyRemaining -= bytes.size();
        if (m_bodyRemaining == 0)
            answer();
    }

    void tick()
    {
        if (m_state == State::requestBody) {
            if (!m_buffer.isEmpty()) {
                const QByteArray head = m_buffer.left(qMin(m_bodyRemaining, piece));
                m_buffer.remove(0, head.size());
                takeBody(head, false);
                return;
            }
            takeBody(m_socket->read(qMin(m_bodyRemaining, piece)), false);
            return;
        }
        if (m_state == State::answering && m_reply.mode == Reply::Mode::trickleBody) {
            const QByteArray next = m_reply.body.mid(m_bodyOffset, m_reply.piece);
            write(next);
            m_bodyOffset += next.size();
            if (m_bodyOffset >= m_reply.body.size())
                answered();
        }
    }

    void answer()
    {
        m_timer.stop();
        m_state = State::answering;
        if (m_reply.mode == Reply::Mode::noAnswer)
            return;
        const Request &request = m_server->recorded(m_index);
        const bool generated = m_reply.mode == Reply::Mode::generatedBody;
        const qint64 length = generated ? m_reply.length : m_reply.body.size();
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reasonPhrase(m_reply.status) + "\r\n";
        bool hasLength = false;
        for (const auto &[name, value] : m_reply.headers) {
            head += name + ": " + value + "\r\n";
            hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength && !m_reply.withoutLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (request.method == "HEAD") {
            answered();
            return;
        }
        switch (m_reply.mode) {
        case Reply::Mode::complete:
            write(m_reply.body);
            if (m_reply.withoutLength)
                m_socket->disconnectFromHost();
            answered();
            break;
        case Reply::Mode::noAnswer: // sends nothing at all, see above
            break;
        case Reply::Mode::stallBody:
            write(m_reply.body.left(m_reply.sent));
            break;
        case Reply::Mode::closeEarly:
            write(m_reply.body.left(m_reply.sent));
            m_socket->disconnectFromHost();
            break;
        case Reply::Mode::trickleBody:
            m_bodyOffset = 0;
            m_timer.start(m_reply.interval);
            break;
        case Reply::Mode::generatedBody:
            m_bodyOffset = 0;
            feedGeneratedBody();
            break;
        }
    }

    void feedGeneratedBody()
    {
        if (m_state != State::answering || m_reply.mode != Reply::Mode::generatedBody)
            return;
        while (m_bodyOffset < m_reply.length && m_socket->bytesToWrite() < 4 * piece) {
            const qint64 size = qMin(piece, m_reply.length - m_bodyOffset);
            write(generated(m_bodyOffset, size));
            m_bodyOffset += size;
        }
        if (m_bodyOffset >= m_reply.length)
            answered();
    }

    // The generated body from offset on, made a piece at a time so that a huge one costs no memory.
    QByteArray generated(qint64 offset, qint64 size) const
    {
        QByteArray bytes = m_reply.body.mid(offset, size);
        const qint64 fillerSize = m_reply.filler.size();
        qint64 phase = (offset + bytes.size() - m_reply.body.size()) % fillerSize;
        while (bytes.size() < size) {
            const qint64 take = qMin(fillerSize - phase, size - bytes.size());
            bytes += m_reply.filler.mid(phase, take);
            phase = 0;
        }
        return bytes;
    }

    void write(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_server->m_bytesServed += bytes.size();
    }

    void answered()
    {
        m_timer.stop();
        m_state = State::requestHead;
        if (!m_buffer.isEmpty() || m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &Connection::readRequest);
    }

    void clientGone()
    {
        m_timer.stop();
        if (m_state != State::requestHead && m_index >= 0)
            m_server->recorded(m_index).clientClosedEarly = true;
        m_state = State::idle;
        m_socket->deleteLater();
    }

    FaultServer *m_server;
    QTcpSocket *m_socket;
    QTimer m_timer;
    State m_state = State::requestHead;
    QByteArray m_buffer;
    int m_index = -1;
    Reply m_reply;
    qint64 m_bodyRemaining = 0;
    qint64 m_bodyOffset = 0;
};

FaultServer::FaultServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new Connection(this, socket);
    });
    m_server.listen(QHostAddress::LocalHost);
}

FaultServer::~FaultServer()
{
    m_server.close();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->abort();
}

void FaultServer::script(QList<Reply> replies)
{
    m_script = std::move(replies);
    m_handler = nullptr;
}

QUrl FaultServer::endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QList<FaultServer::Request> FaultServer::requests() const
{
    QList<Request> copies;
    for (const auto &request : m_requests)
        copies.append(*request);
    return copies;
}

FaultServer::Reply FaultServer::replyFor(const Request &request)
{
    if (m_handler)
        return m_handler(request);
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    return Reply::error(500, "Unscripted", "No answer was scripted for " + request.line);
}

int FaultServer::record(const Request &request)
{
    m_requests.append(std::make_shared<Request>(request));
    return static_cast<int>(m_requests.size() - 1);
}

FaultServer::Request &FaultServer::recorded(int index)
{
    return *m_requests[index];
}

} // namespace brisquel::test
