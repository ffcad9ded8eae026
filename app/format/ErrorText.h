#pragma once

#include <QString>
#include <exception>

namespace brisquel {

// The message a screen shows for a failure: the user message of a StorageError or a
// FileError, else the exception's own text. A keychain that is missing or stays locked gets a
// message saying what to install or unlock instead of its bare code.
QString userMessage(const std::exception &error);

} // namespace brisquel
