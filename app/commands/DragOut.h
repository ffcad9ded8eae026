#pragma once

#include "core/http/CancelToken.h"
#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QMimeData;

namespace brisquel {

class S3Client;

// Dragging files out of the browser into a file manager or onto the desktop. Every Linux file
// manager takes local files offered as text/uri-list, so the files are fetched into a cache
// folder first and handed over as local paths once complete: a drop never copies half a file.
// (XdndDirectSave, where the target names the folder, is spoken by Thunar, PCManFM, Caja and
// Nemo but not by Dolphin, and Qt offers no way into its exchange; the cache works with all.)
//
// The fetch starts when the drag gesture does; while the button is still held once every file
// is in the cache, the system drag starts. Released earlier, the files stay cached and the next
// drag of them starts at once. Folders are not dragged: "Download…" takes whole trees.
class DragOut : public QObject {
    Q_OBJECT
public:
    explicit DragOut(QObject *parent = nullptr);
    ~DragOut() override;

    // The copies handed to a file manager stay for it to take; the first drag of a run removes
    // those older than this.
    static constexpr std::chrono::seconds cacheLifetime{24 * 60 * 60};
    static QString cacheRoot();
    // Removes the cached drags last written before cutoff.
    static void pruneCache(const QDateTime &cutoff);

    // Where the drag of an object is cached: its own folder per key and entity tag, so a
    // changed object is fetched again and two files of one name do not meet.
    static QString cachePath(const RemoteItem &item);

    // Fetches what is not cached yet and gives the local files, in the items' order; files only.
    // Throws the first failed download's error.
    static QCoro::Task<QList<QUrl>> fetch(std::shared_ptr<S3Client> client, QList<RemoteItem> files,
                                          CancelToken cancel = {});

    // Starts the gesture's fetch; the drag itself follows when it is complete and the left
    // button is still down. A new gesture cancels a fetch still under way. mark adds what the
    // application's own drop targets read to the drag's data.
    void begin(std::shared_ptr<S3Client> client, QList<RemoteItem> files, QWidget *source,
               std::function<void(QMimeData &)> mark = {});

Q_SIGNALS:
    void failed(const QString &message);
    // Each drag's files as handed to the system drag (also when the platform has none).
    void dragStarted(const QList<QUrl> &files);

private:
    QCoro::Task<void> run(std::shared_ptr<S3Client> client, QList<RemoteItem> files, QWidget *source,
                          std::function<void(QMimeData &)> mark, CancelToken cancel);

    CancelToken m_cancel;
};

} // namespace brisquel
