#pragma once

#include "app/browser/BrowserSort.h"
#include "core/http/CancelToken.h"
#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QAbstractItemView;
class QAction;
class QComboBox;
class QLineEdit;
class QMessageBox;
class QStackedWidget;
class QTimer;
class QTreeView;
class QWidgetAction;

namespace brisquel {

class AppModel;
class Breadcrumbs;
class BrowserMoves;
class DragOut;
class BrowserListing;
class EmptyState;
class FolderDropTarget;
class FolderLoader;
class PreviewWindow;
class S3Client;
class ShareLinkSheet;
class TileGrid;

// The browser's tools, for the window to place in its toolbar: the group of sort picker, view
// toggle, New folder and Refresh, and the search field. They belong to the browser and go with it.
struct BrowserTools {
    QWidgetAction *sort = nullptr; // "Sort" and its picker
    QAction *viewToggle = nullptr; // checked while the grid shows
    QAction *newFolder = nullptr;
    QAction *upload = nullptr; // "Upload files…", with a menu that adds "Upload folder…"
    QAction *download = nullptr; // the selected files and folders
    QAction *refresh = nullptr;
    QWidgetAction *search = nullptr;

    QList<QAction *> group() const;
    QList<QAction *> all() const;
};

// One folder of a connection's bucket at a time, as a list or a grid: breadcrumbs, search,
// sort, new folder, delete, quick preview, share links, uploads of files and folders chosen in
// a file dialog, pasted, or dropped on it, and downloads of the selected files and folders.
// It keeps screen state only and asks the model for the connection's client for every action.
// A new connection gets a new browser; its window title follows the folder shown.
//
// Widgets by object name: the tools "sortPicker", "viewToggle", "newFolder", "upload", "download", "refresh" and
// "search" (the buttons take their actions' names where the window places them); "breadcrumbs"
// (crumbs "crumbRoot", "crumb0" …), "listView", "gridView", "emptyState",
// "loadingIndicator"; "itemMenu" (actions "previewAction", "shareAction", "downloadAction",
// "deleteAction"),
// "deleteConfirmation" (buttons "confirmDelete", "cancelDelete"), "shareLinkSheet",
// "previewWindow"; actions "uploadFiles", "uploadFolder", "paste"; the menu of the folder shown
// "folderMenu"; file dialogs "uploadFilesDialog", "uploadFolderDialog", "downloadFileDialog",
// "downloadFolderDialog"; "transferProblems". Dragging selected files out
// of the list or grid copies them into a file manager (DragOut).
class BrowserView : public QWidget {
    Q_OBJECT
public:
    using Sort = BrowserSort;
    // From this size on, a preview's download shows its progress and can be cancelled.
    static constexpr qint64 largePreviewBytes = 4 * 1024 * 1024;

    BrowserView(const QUuid &connectionID, AppModel &model, QWidget *parent = nullptr);
    ~BrowserView() override;

    const QUuid &connectionID() const { return m_connectionID; }
    const QString &prefix() const { return m_prefix; }
    bool isLoading() const;
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &previewPath() const { return m_previewPath; }
    BrowserListing &listing() const { return *m_listing; }
    const BrowserTools &tools() const { return m_tools; }
    // What a menu bar offers of the browser: the upload and download commands.
    QList<QAction *> fileMenuActions() const;

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTools();
    void buildViews();
    void buildListHeader();
    void setSort(BrowserSort sort, bool reversed);
    void buildMoves();

    QCoro::Task<void> reload();
    void open(const RemoteItem &item);
    void goTo(const QString &prefix);
    void goUp();
    void newFolder();
    void editCurrentName();
    void showAfterReload(const QString &key);
    void confirmDelete(const QList<RemoteItem> &items);
    void shareLinks(const QList<RemoteItem> &items);
    void showMenu(const RemoteItem &item, const QPoint &globalPos);
    void showFolderMenu(const QPoint &globalPos);
    void chooseUploads(bool folders);
    void pasteFiles();
    QCoro::Task<void> upload(QList<QUrl> chosen, bool ask, QString prefix);
    std::optional<QString> hoverDropTarget(const QPoint &pos);
    void showProblems(const QString &summary, const QStringList &problems);
    void download(const QList<RemoteItem> &items);
    QCoro::Task<void> downloadTo(QList<RemoteItem> items, QString target, bool intoFolder);
    QList<RemoteItem> selectedItems() const; // else the current entry
    bool followDragGesture(QAbstractItemView *view, QEvent *event);
    QCoro::Task<void> dragOut(QList<RemoteItem> items, QPointer<QAbstractItemView> view);
    void refreshAfterUpload(const QString &key);
    std::optional<RemoteItem> currentItem() const;

    QCoro::Task<void> preview(RemoteItem item);
    PreviewWindow *previewWindow();
    static void present(QWidget *window);
    QCoro::Task<void> createFolder(QString key);
    QCoro::Task<void> deleteItems(QList<RemoteItem> items);
    QCoro::Task<void> presignShareLinks(QList<RemoteItem> items, std::chrono::seconds lifetime);

    void setError(const std::optional<QString> &error);
    void setIconView(bool iconView);
    void updateContent();
    void updatePath();
    void restoreCurrent();

    QUuid m_connectionID;
    AppModel &m_model;
    QString m_prefix;
    std::optional<QString> m_error;
    QString m_search;
    bool m_iconView = false;
    std::optional<QString> m_previewPath;
    QList<QUrl> m_shareURLs;
    QList<RemoteItem> m_pendingDelete;
    bool m_shownOnce = false;
    int m_reloads = 0; // a reload still waiting for its client gives way to a newer one
    // The entry to make current once a listing brings it: the folder just left, or the
    // current entry across a reload.
    std::optional<QString> m_currentKey;

    BrowserListing *m_listing;
    FolderLoader *m_loader;
    BrowserTools m_tools;
    Breadcrumbs *m_breadcrumbs;
    QLineEdit *m_searchField;
    QComboBox *m_sortPicker;
    QStackedWidget *m_content;
    EmptyState *m_emptyState;
    QWidget *m_loadingPage;
    QTreeView *m_list;
    TileGrid *m_grid;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<ShareLinkSheet> m_shareSheet;
    QPointer<PreviewWindow> m_previewWindow;
    CancelToken m_previewCancel; // of the preview download in flight
    QAction *m_uploadFiles;
    QAction *m_uploadFolder;
    QAction *m_paste;
    QTimer *m_refreshSoon; // one reload for a burst of finished uploads
    DragOut *m_dragOut;
    FolderDropTarget *m_listDropTarget;
    FolderDropTarget *m_gridDropTarget;
    BrowserMoves *m_moves = nullptr;
    std::optional<QString> m_editAfterLoad; // a new folder's key, its name opened for editing once listed
    QPoint m_pressPosition;
    enum class DragGesture { none, pressed, dragging }; // pressed: on the selection
    DragGesture m_dragGesture = DragGesture::none;
};

} // namespace brisquel
