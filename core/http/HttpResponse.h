#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

namespace brisquel {

// The status, header fields and in-memory body of one HTTP answer.
struct HttpResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first field with that name, compared case-insensitively; nothing when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

} // namespace brisquel
