#include "tests/support/SignatureCheck.h"

#include "core/s3/SigV4.h"

#include <QRegularExpression>

namespace brisquel::test {

bool signatureMatches(const FaultServer::Request &request, const QString &secret, const QString &region)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^AWS4-HMAC-SHA256 Credential=[^/]+/(\d{8})/([^/]+)/([^/]+)/aws4_request, SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$)"));
    const QRegularExpressionMatch match =
        pattern.match(QString::fromLatin1(request.header("Authorization").value_or("")));
    if (!match.hasMatch() || match.captured(2) != region)
        return false;

    QMap<QByteArray, QByteArray> headers;
    for (const auto &[name, value] : request.headers)
        headers.insert(name.toLower(), value);
    const QList<QByteArray> signedHeaders = match.captured(4).toLatin1().split(';');
    const QUrl url = QUrl::fromEncoded("http://" + headers.value("host") + request.target, QUrl::StrictMode);
    const QByteArray canonical =
        SigV4::canonicalRequest(request.method, url, headers, signedHeaders, headers.value("x-amz-content-sha256"));
    const QByteArray dateStamp = match.captured(1).toLatin1();
    const QByteArray scope = dateStamp + '/' + region.toUtf8() + '/' + match.captured(3).toUtf8() + "/aws4_request";
    const QByteArray expected = SigV4::signature(SigV4::stringToSign(headers.value("x-amz-date"), scope, canonical),
                                                 secret, dateStamp, region, match.captured(3));
    return expected == match.captured(5).toLatin1();
}

} // namespace brisquel::test
