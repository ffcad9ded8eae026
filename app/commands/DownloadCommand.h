#pragma once

#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

class QWidget;

namespace brisquel {

class AppModel;

// Where a download goes: a file of its own (one file chosen in a save dialog), or a folder
// that the items go into by name, folders with their whole tree.
struct DownloadTarget {
    QString path;
    bool isFolder = true;
};

// Downloads files and folders of the bucket through the transfer queue, one entry per file;
// a folder's tree is listed and keeps its relative paths under the target, its empty folders
// made at once. A local file in the way is asked about in asker (replace, skip, keep both),
// with "apply to all" for the rest of the batch.
//
// Gives the messages of what could not be done (a listing, a folder that could not be made)
// for the screen to show.
QCoro::Task<QStringList> downloadTo(AppModel &model, QUuid connectionID, QList<RemoteItem> items, DownloadTarget target,
                                    QWidget *asker);

} // namespace brisquel
