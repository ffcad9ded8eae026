#pragma once

#include <QUrl>

namespace brisquel {

// Throws FileError (path and reason) unless source is a readable regular file. Never opens
// anything but a regular file: opening a FIFO for reading blocks until a writer comes.
void checkUploadSource(const QUrl &source);

} // namespace brisquel
