#pragma once

#include "core/http/HttpRequest.h"
#include "core/records/Credential.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

namespace brisquel {

// AWS Signature Version 4: header signing and query presigning. Pure functions.
namespace SigV4 {

using QueryItem = std::pair<QString, std::optional<QString>>;

inline constexpr const char *unsignedPayload = "UNSIGNED-PAYLOAD";
const QByteArray &emptyPayloadHash();

QByteArray encode(const QString &text);
QByteArray canonicalURI(const QUrl &url);
QByteArray canonicalQuery(const QList<QueryItem> &items);
// The URL's own query split into decoded items; empty when it has none.
QList<QueryItem> queryItems(const QUrl &url);
std::optional<QByteArray> hostHeader(const QUrl &url);
QByteArray canonicalRequest(const QByteArray &method, const QUrl &url, const QMap<QByteArray, QByteArray> &headers,
                            const QList<QByteArray> &signedHeaders, const QByteArray &payloadHash);
QByteArray stringToSign(const QByteArray &amzDate, const QByteArray &scope, const QByteArray &canonicalRequest);
QByteArray sha256Hex(const QByteArray &bytes);
QByteArray signature(const QByteArray &stringToSign, const QString &secret, const QByteArray &dateStamp,
                     const QString &region, const QString &service);

void sign(HttpRequest &request, const QByteArray &payloadHash, const Credential &credential, const QString &region,
          const QString &service, const QDateTime &date);
// Returns an empty URL when the URL has no host.
QUrl presign(const QUrl &url, const QByteArray &method, const Credential &credential, const QString &region,
             const QString &service, std::chrono::milliseconds expires, const QDateTime &date);

} // namespace SigV4
} // namespace brisquel
