/*
 * Builds the exception and computes its "<path>: <reason>" text once, so what() points at bytes
 * the object keeps.
 */
#include "core/errors/FileError.h"

namespace brisquel {

FileError::FileError(QString path, QString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)), m_what(errorDescription().toUtf8())
{
}

QString FileError::errorDescription() const
{
    return m_path + QStringLiteral(": ") + m_reason;
}

} // namespace brisquel
