#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

class QWidget;

namespace brisquel {

class AppModel;

// Uploads chosen, pasted or dropped files and folders into one folder of the bucket: folders
// go with their whole tree (LocalTree), empty ones as folder markers, files through the
// transfer queue.
//
// With a window to ask in (the commands), keys the bucket holds already are found by listing
// the target folders, and one question decides for the whole batch whether they are replaced,
// skipped, or the batch is cancelled. Without one (a drop), existing objects are replaced as
// they always were.
//
// Gives the messages of what could not be done (unreadable folders, markers or the check for
// existing keys that failed) for the screen to show; the rest of the batch goes on.
QCoro::Task<QStringList> uploadInto(AppModel &model, QUuid connectionID, QList<QUrl> chosen, QString prefix,
                                    QWidget *asker);

} // namespace brisquel
