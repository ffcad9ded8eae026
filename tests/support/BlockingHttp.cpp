#include "tests/support/BlockingHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

namespace brisquel::test {

namespace {
constexpr int timeLimitMs = 15000;
}

BlockingReply sendAndWait(QNetworkAccessManager &network, const QByteArray &verb, QNetworkRequest request,
                          const QByteArray &body)
{
    request.setTransferTimeout(timeLimitMs);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    BlockingReply reply(network.sendCustomRequest(request, verb, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply;
}

int httpStatus(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString describeReply(const QNetworkReply &reply)
{
    const int status = httpStatus(reply);
    return status ? QStringLiteral("HTTP %1").arg(status) : reply.errorString();
}

} // namespace brisquel::test
