#include "core/upload/ContentType.h"

#include <QMimeDatabase>

namespace brisquel {

QString contentTypeOf(const QString &file)
{
    // The database is shared by the whole process and safe to use from any thread.
    const QString type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchDefault).name();
    // The database's name for an empty file says nothing about what the file is.
    return type == QLatin1String("application/x-zerosize") ? QStringLiteral("application/octet-stream") : type;
}

} // namespace brisquel
