/*
 * Finds header fields by name, ignoring case, and builds a status line fit for the screen from a
 * fixed table of standard phrases or, failing that, the printable part of the phrase the server
 * sent.
 */
#include "core/http/HttpResponse.h"

namespace brisquel {

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    // The first matching field wins, so a repeated field's later values are not seen.
    for (const auto &[field, value] : headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace brisquel

namespace brisquel {

const char *HttpResponse::standardPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 507:
        return "Insufficient Storage";
    default:
        return nullptr;
    }
}

QString HttpResponse::statusText() const
{
    // A status the table does not name gives a null pointer, which becomes an empty string here.
    QString phrase = QString::fromLatin1(standardPhrase(status));
    if (phrase.isEmpty()) {
        // Keeps at most 60 bytes and only printable ASCII, e.g. 599 with "Odd<tab>Thing" gives
        // "599 OddThing".
        for (const char c : reason.left(60))
            if (c >= ' ' && c <= '~')
                phrase += QLatin1Char(c);
        phrase = phrase.trimmed();
    }
    // With nothing left only the number remains, e.g. "599".
    return phrase.isEmpty() ? QString::number(status) : QString::number(status) + QLatin1Char(' ') + phrase;
}

} // namespace brisquel
