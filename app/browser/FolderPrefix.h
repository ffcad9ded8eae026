#pragma once

#include <QString>
#include <QStringList>

namespace brisquel::FolderPrefix {

// The "/"-separated segments of a folder prefix ("photos/2024/" → photos, 2024). Empty
// segments are kept ("a//b/" → a, "", b): S3 keys may hold them, and dropping one would lead
// a crumb to another folder.
QStringList segments(const QString &prefix);

// The prefix of the folder made of the first count segments; empty for count 0.
QString join(const QStringList &segments, qsizetype count);

// The enclosing folder's prefix; empty at and directly below the root.
QString parent(const QString &prefix);

} // namespace brisquel::FolderPrefix
