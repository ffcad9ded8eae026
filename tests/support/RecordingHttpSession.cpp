#include "tests/support/RecordingHttpSession.h"

#include <QUrlQuery>

namespace brisquel::test {

RecordingHttpSession::RecordingHttpSession(QObject *parent) : HttpSession(parent)
{
    connect(this, &HttpSession::started, this, [this](const HttpRequest &request) {
        m_requests.append({request.method, request.url});
    });
}

QList<int> RecordingHttpSession::partNumbers() const
{
    QList<int> numbers;
    for (const Sent &sent : m_requests)
        if (sent.method == "PUT" && partNumber(sent.url) > 0)
            numbers.append(partNumber(sent.url));
    return numbers;
}

int RecordingHttpSession::partNumber(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("partNumber")).toInt();
}

} // namespace brisquel::test
