#pragma once

#include "core/http/HttpSession.h"

#include <QList>
#include <QUrl>

namespace brisquel::test {

// An HTTP session that notes every request sent through it, so a test can tell which
// requests reached the server without changing the code under test. The session's own
// started and finished signals tell when each goes out and ends.
class RecordingHttpSession : public HttpSession {
    Q_OBJECT
public:
    struct Sent {
        QByteArray method;
        QUrl url;
    };

    explicit RecordingHttpSession(QObject *parent = nullptr);

    const QList<Sent> &requests() const { return m_requests; }
    // Part numbers of the multipart part uploads sent, in order.
    QList<int> partNumbers() const;
    void clear() { m_requests.clear(); }

    // The "partNumber" query item of a part upload; 0 for any other request.
    static int partNumber(const QUrl &url);

private:
    QList<Sent> m_requests;
};

} // namespace brisquel::test
