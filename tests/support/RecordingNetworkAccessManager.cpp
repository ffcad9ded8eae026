#include "tests/support/RecordingNetworkAccessManager.h"

#include <QNetworkRequest>
#include <QUrlQuery>

namespace brisquel::test {

namespace {

QByteArray methodOf(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    default:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

} // namespace

QList<int> RecordingNetworkAccessManager::partNumbers() const
{
    QList<int> numbers;
    for (const Sent &sent : m_requests)
        if (sent.method == "PUT" && partNumber(sent.url) > 0)
            numbers.append(partNumber(sent.url));
    return numbers;
}

int RecordingNetworkAccessManager::partNumber(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("partNumber")).toInt();
}

QNetworkReply *RecordingNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                            QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    m_requests.append({methodOf(op, request), request.url()});
    Q_EMIT started(m_requests.constLast(), reply);
    return reply;
}

} // namespace brisquel::test
