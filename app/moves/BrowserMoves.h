#pragma once

#include "app/moves/RemoteClipboard.h"
#include "core/move/KeyMover.h"
#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class QAction;
class QMimeData;
class QWidget;

namespace brisquel {

class AppModel;
class PropertiesSheet;

// What the browser lends its moves: the folder shown, what is selected, and how to show the outcome.
struct BrowserPlace {
    std::function<QString()> folder;
    std::function<QList<RemoteItem>()> selection; // else the current entry
    std::function<void()> editName; // opens the current entry's name for editing
    std::function<void(QString key)> showAfterReload; // reloads, then makes the key current
};

// Rename, move and copy within the browser's bucket, and Properties: the actions (object names
// "renameAction" F2, "cutAction" Ctrl+X, "copyAction" Ctrl+C, "moveToAction", "propertiesAction"
// Alt+Enter), pasting items cut or copied in any browser of the connection, and drops of items
// dragged within the bucket. Each acts on the whole selection, Rename and Properties on the
// current entry.
class BrowserMoves : public QObject {
    Q_OBJECT
public:
    BrowserMoves(QUuid connectionID, AppModel &model, BrowserPlace place, QWidget *browser);

    QAction *renameAction() const { return m_rename; }
    QAction *cutAction() const { return m_cut; }
    QAction *copyAction() const { return m_copy; }
    QAction *moveToAction() const { return m_moveTo; }
    QAction *propertiesAction() const { return m_properties; }
    // The actions for an entry's menu, in order.
    QList<QAction *> menuActions() const;
    // Enables each action for the entries it would act on.
    void updateActions(const QList<RemoteItem> &items);

    // Marks a drag of the items as one within this connection's bucket.
    void markDrag(const QList<RemoteItem> &items, QMimeData &data) const;
    // A drag of folders only: just the browser's own folders take those, so nothing is fetched
    // for a file manager.
    void dragWithin(const QList<RemoteItem> &items, QWidget *source) const;
    // Whether data holds items of this connection that a paste or a drop would take.
    bool accepts(const QMimeData *data) const;
    // Pastes what the clipboard holds of this connection into the folder shown: items cut move,
    // copied ones are copied. False when the clipboard holds none.
    bool paste();
    // Items dragged within the bucket and dropped on a folder move there, or are copied with copy.
    bool drop(const QMimeData *data, const QString &folderKey, bool copy);
    // The item takes the name; names that are no names and names taken are refused with a message.
    QCoro::Task<void> rename(RemoteItem item, QString name);
    void showProperties(const RemoteItem &item);
    QCoro::Task<void> chooseFolder(QList<RemoteItem> items);

private:
    void putOnClipboard(bool cut);
    RemoteSelection selectionOf(const QList<RemoteItem> &items, bool cut) const;
    QCoro::Task<void> run(MoveJob job);

    QUuid m_connectionID;
    AppModel &m_model;
    BrowserPlace m_place;
    QPointer<QWidget> m_browser;
    QAction *m_rename;
    QAction *m_cut;
    QAction *m_copy;
    QAction *m_moveTo;
    QAction *m_properties;
};

} // namespace brisquel
