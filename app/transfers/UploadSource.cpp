/*
 * Checks a dropped URL in a fixed order: it must be a local file, then exist, then not be a
 * folder, then be a regular file, and finally open for reading. The first failed check throws
 * FileError with the path in native separators and a reason.
 */
#include "app/transfers/UploadSource.h"

#include "core/errors/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brisquel {

using namespace Qt::StringLiterals;

void checkUploadSource(const QUrl &source)
{
    if (!source.isLocalFile())
        throw FileError(source.toDisplayString(), u"Not a local file"_s);
    const QFileInfo info(source.toLocalFile());
    const QString path = QDir::toNativeSeparators(info.filePath());
    if (!info.exists())
        throw FileError(path, u"No such file or directory"_s);
    if (info.isDir())
        throw FileError(path, u"Is a folder; only files can be uploaded"_s);
    if (!info.isFile())
        throw FileError(path, u"Not a regular file"_s);
    // The open is only a readability test; the file closes again when the QFile goes out of scope.
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
}

} // namespace brisquel
