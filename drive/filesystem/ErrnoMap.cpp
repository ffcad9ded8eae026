#include "drive/filesystem/ErrnoMap.h"

#include <cerrno>

namespace brisquel {

int errnoFor(const StorageError &error)
{
    switch (error.kind()) {
    case StorageError::Kind::noSuchKey:
        return ENOENT;
    case StorageError::Kind::accessDenied:
    case StorageError::Kind::readOnlyToken:
    case StorageError::Kind::invalidCredentials:
        return EACCES;
    case StorageError::Kind::tooLarge:
        return EFBIG;
    default:
        // The bucket gone, the service unreachable or confused: nothing the caller can correct.
        return EIO;
    }
}

} // namespace brisquel
