#include "tests/support/LocalFiles.h"

#include <QFile>
#include <QTemporaryDir>

namespace brisquel::test {

QString writeLocalFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString writeLocalFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    return writeLocalFile(dir.filePath(name), content);
}

QByteArray readLocalFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace brisquel::test
