#include "app/transfers/UploadSource.h"

#include "core/errors/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brisquel {

void checkUploadSource(const QUrl &source)
{
    if (!source.isLocalFile())
        throw FileError(source.toDisplayString(), "Not a local file");
    const QFileInfo info(source.toLocalFile());
    const QString path = QDir::toNativeSeparators(info.filePath());
    if (!info.exists())
        throw FileError(path, "No such file or directory");
    if (info.isDir())
        throw FileError(path, "Is a folder; only files can be uploaded");
    if (!info.isFile())
        throw FileError(path, "Not a regular file");
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
}

} // namespace brisquel
