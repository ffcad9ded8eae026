#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

namespace brisquel {

// Which keys can be entries of a folder. A key whose part below the folder is ".", "..", empty
// (a "/" run), holds a NUL or is longer than NAME_MAX bytes has no file name: it is left out,
// and logged the first time it is seen, so a hostile bucket can neither escape the mount nor
// flood the log.
class KeyNames {
public:
    static constexpr int nameMax = 255;
    // The longest key a bucket holds, in UTF-8 bytes.
    static constexpr qsizetype keyMax = 1024;

    // The file name of key inside the folder folderKey ("" for the top, else ending in "/").
    std::optional<QByteArray> entryName(const QString &folderKey, const QString &key);

private:
    QSet<QString> m_logged;
};

} // namespace brisquel
