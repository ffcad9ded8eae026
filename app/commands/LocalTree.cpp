#include "app/commands/LocalTree.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>

namespace brisquel {

namespace {

// QDir lists an unreadable folder as empty; opening it says why.
std::optional<QString> unreadable(const QString &path)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return std::nullopt;
}

class Walker {
public:
    explicit Walker(LocalTree &tree) : m_tree(tree) { }

    // Adds the folder's contents under keyPrefix; true when something was added.
    bool addFolder(const QString &path, const QString &keyPrefix, const QString &root)
    {
        QDir dir(path);
        if (const std::optional<QString> failure = unreadable(path)) {
            m_tree.problems.append(
                QStringLiteral("Could not read the folder “%1”: %2.").arg(QDir::toNativeSeparators(path), *failure));
            return true; // no marker: the folder may well hold files
        }
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        bool added = false;
        for (const QFileInfo &entry : entries) {
            const QString key = keyPrefix + entry.fileName();
            if (entry.isSymLink()) {
                const QString target = entry.canonicalFilePath();
                const QFileInfo resolved(target);
                if (!target.isEmpty() && resolved.isFile() && target.startsWith(root + QLatin1Char('/'))) {
                    addFile(entry, key);
                    added = true;
                }
            } else if (entry.isDir()) {
                added = addFolder(entry.filePath(), key + QLatin1Char('/'), root) || added;
            } else if (entry.isFile()) {
                addFile(entry, key);
                added = true;
            }
        }
        if (!added)
            m_tree.folderMarkers.append(keyPrefix);
        return true;
    }

    void addFile(const QFileInfo &file, const QString &key)
    {
        m_tree.files.append({QUrl::fromLocalFile(file.absoluteFilePath()), key});
    }

private:
    LocalTree &m_tree;
};

} // namespace

LocalTree LocalTree::walkNow(const QList<QUrl> &chosen, const QString &prefix)
{
    LocalTree tree;
    Walker walker(tree);
    bool flatListed = false;
    for (const QUrl &url : chosen) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo item(url.toLocalFile());
        const QString name = item.fileName();
        if (item.isDir()) {
            const QString keyPrefix = prefix + name + QLatin1Char('/');
            tree.deepPrefixes.append(keyPrefix);
            // The chosen folder is followed even when it is a link: the user picked it.
            walker.addFolder(item.absoluteFilePath(), keyPrefix, item.canonicalFilePath());
        } else {
            // A missing or unreadable file too: its transfer says why it failed.
            walker.addFile(item, prefix + name);
            if (!flatListed)
                tree.flatPrefixes.append(prefix);
            flatListed = true;
        }
    }
    return tree;
}

QCoro::Task<LocalTree> LocalTree::walk(QList<QUrl> chosen, QString prefix)
{
    // Named before the co_await: GCC 12 destroys a temporary of a co_await expression twice.
    QFuture<LocalTree> walking = QtConcurrent::run([chosen, prefix] { return walkNow(chosen, prefix); });
    co_return co_await walking;
}

} // namespace brisquel
