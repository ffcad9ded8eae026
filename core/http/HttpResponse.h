#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace brisquel {

// The status, header fields and in-memory body of one HTTP answer.
struct HttpResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray reason; // the status line's reason phrase, as sent
    QByteArray body;

    // The first field with that name, compared case-insensitively; nothing when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
    // "503 Service Unavailable": the standard phrase where there is one, else the printable
    // part of the one sent, so a server cannot put anything odd on screen.
    QString statusText() const;
    // The reason phrase HTTP gives the status; null for one it does not name.
    static const char *standardPhrase(int status);
};

} // namespace brisquel
