#include "tests/support/ProgressFiles.h"

#include <QFile>
#include <QSaveFile>

namespace brisquel::test {

std::optional<MultipartProgress> readProgressFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return MultipartProgress::fromPlist(file.readAll());
}

bool writeProgressFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

} // namespace brisquel::test
