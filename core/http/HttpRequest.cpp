/*
 * Looks up and replaces header fields by name, ignoring case, in the request's ordered field list.
 */
#include "core/http/HttpRequest.h"

#include <algorithm>

namespace brisquel {

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    const QByteArray lower = name.toLower();
    // Every match goes first, so the new field ends up last and alone.
    headers.erase(
        std::remove_if(headers.begin(), headers.end(), [&](const auto &h) { return h.first.toLower() == lower; }),
        headers.end());
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : headers)
        if (h.first.toLower() == lower)
            return h.second;
    // Absent and empty-valued fields both give an empty array; hasHeader tells them apart.
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first.toLower() == lower; });
}

} // namespace brisquel
