#pragma once

#include "app/transfers/TransferQueue.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace brisquel {

// What chosen or dropped local files and folders become in the bucket: one object per file,
// keyed by the target prefix and its path relative to the chosen item, and a folder marker for
// each folder with nothing to upload beneath it.
//
// Symbolic links inside a chosen folder are never followed into folders (so a walk cannot
// loop), and a link to a file is taken only when the file lies inside the chosen folder.
// Special files (pipes, sockets, devices) are left out: opening one could block. An unreadable
// file is kept, so its transfer fails with the reason on its own row; a folder that cannot be
// read is named in problems and the rest goes on.
struct LocalTree {
    QList<UploadItem> files; // in walking order: each folder's entries by name, depth first
    QStringList folderMarkers; // keys ending in "/"
    QStringList problems; // one message per folder that could not be read

    // The prefixes whose listings show every key this tree may replace: the target prefix
    // itself, listed one level deep, for chosen files; the whole subtree of a chosen folder.
    QStringList flatPrefixes;
    QStringList deepPrefixes;

    bool isEmpty() const { return files.isEmpty() && folderMarkers.isEmpty(); }

    // Reads the file system on a worker thread; the chosen items are taken in the given order.
    static QCoro::Task<LocalTree> walk(QList<QUrl> chosen, QString prefix);
    static LocalTree walkNow(const QList<QUrl> &chosen, const QString &prefix);
};

} // namespace brisquel
