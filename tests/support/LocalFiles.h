#pragma once

#include <QByteArray>
#include <QString>

class QTemporaryDir;

namespace brisquel::test {

// Writes content to path and gives the path; stops the test program when it cannot.
QString writeLocalFile(const QString &path, const QByteArray &content);
QString writeLocalFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);
// The file's bytes, or "<missing>" when it cannot be read.
QByteArray readLocalFile(const QString &path);

} // namespace brisquel::test
