#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <utility>

namespace brisquel {

// A request as it will go on the wire: method, URL and header fields in order.
// The signer reads and extends it; the storage client turns it into a network request.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // Replaces every field with that name (compared case-insensitively) by one field.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

} // namespace brisquel
