#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <optional>

namespace brisquel::test {

// A loopback proxy in front of a real S3 server: it passes every request on byte for byte (the
// Host header too, which the signature covers) and holds the requests a test picks, whole, until
// it releases them, as a busy server keeps a request waiting. A held request whose client hangs
// up is never passed on.
class HoldingProxy : public QObject {
public:
    // Picks requests by their request line ("PUT /bucket/key HTTP/1.1").
    using Rule = std::function<bool(const QByteArray &line)>;

    explicit HoldingProxy(const QUrl &upstream);
    ~HoldingProxy() override;

    QUrl endpoint() const;
    // Requests that rule picks from now on wait until release(name).
    void hold(const QByteArray &name, Rule rule);
    // Passes on what the rule called name holds, and holds nothing more by it.
    void release(const QByteArray &name);
    // The request lines the rule called name holds now.
    QList<QByteArray> held(const QByteArray &name) const;

private:
    class Connection;

    std::optional<QByteArray> ruleFor(const QByteArray &line) const;

    QTcpServer m_server;
    QUrl m_upstream;
    QHash<QByteArray, Rule> m_rules;
    QList<QPointer<Connection>> m_connections;
};

} // namespace brisquel::test
