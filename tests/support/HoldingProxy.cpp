#include "tests/support/HoldingProxy.h"

#include <QTcpSocket>

namespace brisquel::test {

namespace {

qint64 contentLength(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

// One client connection and its own connection to the server. Requests go on one after another,
// as HTTP/1.1 sends them; answers come back as they are.
class HoldingProxy::Connection : public QObject {
public:
    Connection(HoldingProxy *proxy, QTcpSocket *client, const QUrl &upstream)
        : QObject(client), m_proxy(proxy), m_client(client), m_upstream(new QTcpSocket(this))
    {
        connect(client, &QTcpSocket::readyRead, this, &Connection::pump);
        connect(client, &QTcpSocket::disconnected, this, [this] {
            m_upstream->abort();
            m_client->deleteLater();
        });
        connect(m_upstream, &QTcpSocket::connected, this, &Connection::pump);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            m_client->write(m_upstream->readAll());
            m_client->disconnectFromHost();
        });
        m_upstream->connectToHost(upstream.host(), quint16(upstream.port(80)));
    }

    const std::optional<QByteArray> &heldBy() const { return m_heldBy; }
    const QByteArray &line() const { return m_line; }

    void release(const QByteArray &rule)
    {
        if (m_heldBy != rule)
            return;
        m_heldBy.reset();
        pump();
    }

private:
    void pump()
    {
        if (m_client->isOpen())
            m_pending += m_client->readAll();
        while (m_upstream->state() == QAbstractSocket::ConnectedState) {
            if (m_left == 0) {
                const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                m_line = m_pending.left(m_pending.indexOf("\r\n"));
                m_left = headEnd + 4 + contentLength(m_pending.left(headEnd));
                m_heldBy = m_proxy->ruleFor(m_line);
            }
            if (m_heldBy)
                return;
            const QByteArray part = m_pending.left(m_left);
            m_upstream->write(part);
            m_pending.remove(0, part.size());
            m_left -= part.size();
            if (m_left > 0 || m_pending.isEmpty())
                return;
        }
    }

    HoldingProxy *m_proxy;
    QTcpSocket *m_client;
    QTcpSocket *m_upstream;
    QByteArray m_pending; // from the client, not passed on yet
    qint64 m_left = 0; // bytes of the current request still to pass on
    QByteArray m_line;
    std::optional<QByteArray> m_heldBy;
};

HoldingProxy::HoldingProxy(const QUrl &upstream) : m_upstream(upstream)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection())
            m_connections.append(new Connection(this, client, m_upstream));
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("the holding proxy cannot listen: %s", qPrintable(m_server.errorString()));
}

HoldingProxy::~HoldingProxy() = default;

QUrl HoldingProxy::endpoint() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

void HoldingProxy::hold(const QByteArray &name, Rule rule)
{
    m_rules.insert(name, std::move(rule));
}

void HoldingProxy::release(const QByteArray &name)
{
    m_rules.remove(name);
    for (const QPointer<Connection> &connection : std::as_const(m_connections)) {
        if (connection)
            connection->release(name);
    }
}

QList<QByteArray> HoldingProxy::held(const QByteArray &name) const
{
    QList<QByteArray> lines;
    for (const QPointer<Connection> &connection : m_connections) {
        if (connection && connection->heldBy() == name)
            lines.append(connection->line());
    }
    return lines;
}

std::optional<QByteArray> HoldingProxy::ruleFor(const QByteArray &line) const
{
    for (auto rule = m_rules.cbegin(); rule != m_rules.cend(); ++rule) {
        if (rule.value()(line))
            return rule.key();
    }
    return std::nullopt;
}

} // namespace brisquel::test
