#include "app/format/ErrorText.h"

#include "core/errors/FileError.h"
#include "core/errors/StorageError.h"

namespace brisquel {

QString userMessage(const std::exception &error)
{
    if (const auto *storage = dynamic_cast<const StorageError *>(&error))
        return storage->errorDescription();
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return file->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace brisquel
