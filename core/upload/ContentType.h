#pragma once

#include <QString>

namespace brisquel {

// The media type an upload of file is sent with, from the shared MIME database: by the file's
// name, then by its first bytes when the name says nothing or is ambiguous;
// "application/octet-stream" when neither tells. May read the file: keep it off the UI thread.
QString contentTypeOf(const QString &file);

} // namespace brisquel
