#pragma once

#include "core/errors/StorageError.h"

namespace brisquel {

// The errno a file system call returns for a failure of the storage client.
int errnoFor(const StorageError &error);

} // namespace brisquel
