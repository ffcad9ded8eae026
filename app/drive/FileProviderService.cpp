#include "app/drive/FileProviderService.h"

namespace brisquel {

FileProviderService::Error::Error(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

} // namespace brisquel
