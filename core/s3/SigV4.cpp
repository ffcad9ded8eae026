/*
 * Computes AWS Signature Version 4 signatures, either as an Authorization header on a request
 * (sign) or as query parameters on a URL (presign). Both paths build the same chain. First a
 * canonical request is made from the method, encoded path, sorted query, chosen headers and
 * payload hash. Then a string to sign holds the algorithm, timestamp, scope and that request's
 * hash. Last, an HMAC key is derived from the secret through date, region and service. No state is
 * kept; even the time comes from the caller.
 */
#include "core/s3/SigV4.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <algorithm>

namespace brisquel::SigV4 {

namespace {

constexpr const char *algorithm = "AWS4-HMAC-SHA256";

// amzDate is the UTC time as YYYYMMDDTHHMMSSZ, 16 characters, and dateStamp is its first 8, the
// date alone; the scope and the key derivation both use that same date stamp.
struct Stamps {
    QByteArray amzDate;
    QByteArray dateStamp;
};

// Formatted by hand so neither the locale nor the local time zone can leak in.
Stamps stamps(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const QByteArray amzDate =
        QString::asprintf("%04d%02d%02dT%02d%02d%02dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second())
            .toLatin1();
    return {amzDate, amzDate.left(8)};
}

// Gives dateStamp/region/service/aws4_request; the same text goes into the string to sign and into
// the Credential part of the result.
QByteArray scopeOf(const QByteArray &dateStamp, const QString &region, const QString &service)
{
    return dateStamp + '/' + region.toUtf8() + '/' + service.toUtf8() + "/aws4_request";
}

QByteArray hmac(const QByteArray &key, const QByteArray &text)
{
    return QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256);
}

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Trims the ends and folds runs of inner spaces; tabs inside a value are kept as they are.
QByteArray canonicalHeaderValue(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    QByteArray out;
    out.reserve(trimmed.size());
    // Each space that follows a space already written is dropped: "  a   b" trims to "a   b" and
    // comes out as "a b".
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == ' ' && !out.isEmpty() && out.back() == ' ')
            continue;
        out.append(trimmed[i]);
    }
    return out;
}

// setQuery(StrictMode) keeps the text as given, so the query that goes out is the one that was signed.
QUrl withEncodedQuery(QUrl url, const QByteArray &query)
{
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace

const QByteArray &emptyPayloadHash()
{
    static const QByteArray hash = sha256Hex({});
    return hash;
}

// Every UTF-8 byte outside the unreserved set is escaped with uppercase hex, so "a b/é" becomes
// "a%20b%2F%C3%A9"; the cast below keeps bytes of 0x80 and above from sign-extending.
QByteArray encode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        if (isUnreserved(c)) {
            out.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append('%').append(hex[byte >> 4]).append(hex[byte & 0x0F]);
        }
    }
    return out;
}

// The path is decoded fully and each segment re-encoded on its own, so the separating slashes
// survive and anything else is escaped exactly once: "/a b/c" splits into "", "a b", "c" and joins
// back as "/a%20b/c".
QByteArray canonicalURI(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return "/";
    QByteArrayList pieces;
    for (const QString &piece : path.split(u'/'))
        pieces.append(encode(piece));
    return pieces.join('/');
}

// Pairs compare by encoded name, then by encoded value. An item without a value is written with an
// empty one, so ("b","2") and ("a", none) give "a=&b=2".
QByteArray canonicalQuery(const QList<QueryItem> &items)
{
    QList<std::pair<QByteArray, QByteArray>> pairs;
    pairs.reserve(items.size());
    for (const auto &[name, value] : items)
        pairs.append({encode(name), encode(value.value_or(QString()))});
    std::stable_sort(pairs.begin(), pairs.end());
    QByteArrayList written;
    written.reserve(pairs.size());
    for (const auto &[name, value] : pairs)
        written.append(name + '=' + value);
    return written.join('&');
}

QList<QueryItem> queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // Empty pieces, as from "a=1&&b=2" or a trailing '&', are dropped; a piece without '=' becomes
    // a name with no value.
    for (const QByteArray &piece : query.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(piece)), std::nullopt});
        } else {
            items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(piece.left(equals))),
                          QString::fromUtf8(QByteArray::fromPercentEncoding(piece.mid(equals + 1)))});
        }
    }
    return items;
}

std::optional<QByteArray> hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.isEmpty())
        return std::nullopt;
    // QUrl hands out an IPv6 literal without its brackets, but the Host field must carry them.
    if (host.contains(':'))
        host = '[' + host + ']';
    // QUrl::port() answers -1 when no port was given, so nothing is appended then; host "::1" with
    // port 9000 gives "[::1]:9000".
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// Six lines joined by newlines. Each header line ends with its own newline, so an empty line
// follows the header block. A signed name missing from headers is written with an empty value.
QByteArray canonicalRequest(const QByteArray &method, const QUrl &url, const QMap<QByteArray, QByteArray> &headers,
                            const QList<QByteArray> &signedHeaders, const QByteArray &payloadHash)
{
    QByteArray canonicalHeaders;
    for (const QByteArray &name : signedHeaders)
        canonicalHeaders += name + ':' + canonicalHeaderValue(headers.value(name)) + '\n';
    return QByteArrayList{method,           canonicalURI(url),       canonicalQuery(queryItems(url)),
                          canonicalHeaders, signedHeaders.join(';'), payloadHash}
        .join('\n');
}

QByteArray stringToSign(const QByteArray &amzDate, const QByteArray &scope, const QByteArray &canonicalRequest)
{
    return QByteArrayList{algorithm, amzDate, scope, sha256Hex(canonicalRequest)}.join('\n');
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray signature(const QByteArray &stringToSign, const QString &secret, const QByteArray &dateStamp,
                     const QString &region, const QString &service)
{
    // The secret prefixed with "AWS4" keys an HMAC over the date stamp. Each result then keys the
    // next one, over region, service and the fixed "aws4_request". The last key signs the string,
    // and only that final result is hex-encoded.
    const QByteArray kDate = hmac("AWS4" + secret.toUtf8(), dateStamp);
    const QByteArray kRegion = hmac(kDate, region.toUtf8());
    const QByteArray kService = hmac(kRegion, service.toUtf8());
    const QByteArray kSigning = hmac(kService, "aws4_request");
    return hmac(kSigning, stringToSign).toHex();
}

void sign(HttpRequest &request, const QByteArray &payloadHash, const Credential &credential, const QString &region,
          const QString &service, const QDateTime &date)
{
    // Without a host the request is left untouched, unsigned.
    const std::optional<QByteArray> host = hostHeader(request.url);
    if (!host)
        return;
    const Stamps stamp = stamps(date);
    // Set before the headers are gathered, so both are among the signed ones.
    request.setHeader("host", *host);
    request.setHeader("x-amz-date", stamp.amzDate);

    // An Authorization left from an earlier signing is replaced below; signing its old value would
    // make the new signature wrong.
    QMap<QByteArray, QByteArray> headers;
    // Lowercased names in a QMap come out sorted, the order both the header block and
    // SignedHeaders need; names that differ only in case collapse into one entry.
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower != "authorization")
            headers.insert(lower, value);
    }
    const QList<QByteArray> names = headers.keys();

    const QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method;
    const QByteArray scope = scopeOf(stamp.dateStamp, region, service);
    const QByteArray canonical = canonicalRequest(method, request.url, headers, names, payloadHash);
    const QByteArray signatureHex = signature(stringToSign(stamp.amzDate, scope, canonical), credential.secretAccessKey,
                                              stamp.dateStamp, region, service);
    request.setHeader("Authorization",
                      QByteArray(algorithm) + " Credential=" + credential.accessKeyId.toUtf8() + '/' + scope
                          + ", SignedHeaders=" + names.join(';') + ", Signature=" + signatureHex);
}

QUrl presign(const QUrl &url, const QByteArray &method, const Credential &credential, const QString &region,
             const QString &service, std::chrono::milliseconds expires, const QDateTime &date)
{
    const std::optional<QByteArray> host = hostHeader(url);
    if (!host)
        return {};
    const Stamps stamp = stamps(date);
    const QByteArray scope = scopeOf(stamp.dateStamp, region, service);
    // Truncated to whole seconds: 1500 ms gives X-Amz-Expires=1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expires).count();

    // Only host is signed, with UNSIGNED-PAYLOAD as the hash. The query is made canonical once and
    // placed on the URL both for signing and for the result, with the signature appended after the
    // signed part.
    QList<QueryItem> items = queryItems(url);
    items.append({QStringLiteral("X-Amz-Algorithm"), QString::fromLatin1(algorithm)});
    items.append({QStringLiteral("X-Amz-Credential"), credential.accessKeyId + u'/' + QString::fromUtf8(scope)});
    items.append({QStringLiteral("X-Amz-Date"), QString::fromLatin1(stamp.amzDate)});
    items.append({QStringLiteral("X-Amz-Expires"), QString::number(seconds)});
    items.append({QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("host")});
    const QByteArray query = canonicalQuery(items);

    const QByteArray canonical =
        canonicalRequest(method, withEncodedQuery(url, query), {{"host", *host}}, {"host"}, unsignedPayload);
    const QByteArray signatureHex = signature(stringToSign(stamp.amzDate, scope, canonical), credential.secretAccessKey,
                                              stamp.dateStamp, region, service);
    return withEncodedQuery(url, query + "&X-Amz-Signature=" + signatureHex);
}

} // namespace brisquel::SigV4
