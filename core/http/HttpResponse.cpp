#include "core/http/HttpResponse.h"

namespace brisquel {

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[field, value] : headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace brisquel
