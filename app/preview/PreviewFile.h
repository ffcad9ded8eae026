#pragma once

#include <QString>

namespace brisquel::PreviewFile {

// Where previews are downloaded: the "preview" folder of the application's cache.
QString directory();

// A file name for an object's name that stays a plain entry of the folder it is put in:
// no "/" or NUL, never "." or ".." or empty, and short enough (in UTF-8 bytes) for the file
// system and the download's temporary sibling, cut at a character boundary with the
// extension kept.
QString safeFileName(const QString &name);

// directory + "/" + safeFileName(name).
QString destination(const QString &directory, const QString &name);

} // namespace brisquel::PreviewFile
