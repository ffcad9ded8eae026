/*
 * Assembles the folder browser for one connection: breadcrumbs above a stacked content area, which
 * switches among an empty or error page, a loading spinner, a list and a grid. Both views share
 * one BrowserListing and one selection model. A FolderLoader fills the listing for m_prefix.
 * Navigation, search, sort, uploads, downloads, previews and deletes all end in reload, while
 * moves and renames go through BrowserMoves. The coroutines check a QPointer to the view after
 * each await, and reload also checks a counter, so work that finishes late does nothing.
 * m_currentKey carries the entry to reselect across model resets, and updateContent picks the page
 * from error, loading and row-count state.
 */
#include "app/browser/BrowserView.h"

#include "app/browser/Breadcrumbs.h"
#include "app/browser/BrowserListing.h"
#include "app/browser/FolderDropTarget.h"
#include "app/browser/FolderLoader.h"
#include "app/browser/FolderPrefix.h"
#include "app/browser/ItemRow.h"
#include "app/browser/ItemTile.h"
#include "app/browser/TileGrid.h"
#include "app/commands/DownloadCommand.h"
#include "app/commands/DragOut.h"
#include "app/commands/RemoteTree.h"
#include "app/commands/UploadCommand.h"
#include "app/format/ErrorText.h"
#include "app/format/ItemPresentation.h"
#include "app/model/AppModel.h"
#include "app/moves/BrowserMoves.h"
#include "app/moves/ClickToRename.h"
#include "app/preview/PreviewContent.h"
#include "app/preview/PreviewFile.h"
#include "app/preview/PreviewWindow.h"
#include "app/share/ShareLinkSheet.h"
#include "app/transfers/TransferQueue.h"
#include "app/widgets/BusySpinner.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TintedIcon.h"
#include "core/errors/StorageError.h"
#include "core/s3/S3Client.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace brisquel {

namespace {

// Keeps only local file URLs. Null data, or data without URLs, gives an empty list, which callers
// read as nothing to upload.
QList<QUrl> localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

} // namespace

QList<QAction *> BrowserTools::group() const
{
    // The toolbar's actions in display order; all() appends the search field after them.
    return {sort, viewToggle, newFolder, upload, download, refresh};
}

QList<QAction *> BrowserTools::all() const
{
    return group() << search;
}

BrowserView::BrowserView(const QUuid &connectionID, AppModel &model, QWidget *parent)
    : QWidget(parent), m_connectionID(connectionID), m_model(model), m_listing(new BrowserListing(this)),
      m_loader(new FolderLoader(*m_listing, this)), m_breadcrumbs(new Breadcrumbs(this)), m_searchField(new QLineEdit),
      m_sortPicker(new QComboBox), m_content(new QStackedWidget(this)), m_emptyState(new EmptyState),
      m_loadingPage(new QWidget), m_list(new QTreeView), m_grid(new TileGrid), m_refreshSoon(new QTimer(this)),
      m_dragOut(new DragOut(this)), m_listDropTarget(new FolderDropTarget(m_list)),
      m_gridDropTarget(new FolderDropTarget(m_grid))
{
    setObjectName(QStringLiteral("browserView"));
    setAcceptDrops(true);

    // buildViews must precede buildMoves. m_list gets its selection model from setModel in
    // buildViews, and buildMoves connects to that model.
    buildTools();
    buildViews();
    buildMoves();

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_breadcrumbs);
    layout->addWidget(divider);
    layout->addWidget(m_content, 1);

    connect(m_breadcrumbs, &Breadcrumbs::crumbActivated, this, &BrowserView::goTo);
    // A failed listing replaces the content with the error page.
    connect(m_loader, &FolderLoader::failed, this, [this](const QString &message) { setError(message); });
    connect(m_dragOut, &DragOut::failed, this, [this](const QString &message) {
        showProblems(QStringLiteral("The files could not be prepared for dragging."), {message});
    });
    connect(m_loader, &FolderLoader::finished, this, [this] {
        // A key still pending when the load ends belongs to no entry of this listing, so it is
        // dropped before a later listing could select it.
        m_currentKey.reset();
        updateContent();
        // std::exchange clears the pending edit whether or not the entry was found, so it never
        // applies to a later load.
        if (m_editAfterLoad && m_listing->indexOfKey(*std::exchange(m_editAfterLoad, std::nullopt)).isValid())
            editCurrentName();
    });
    // The root crumb and the window title depend on the selected connection.
    connect(&m_model, &AppModel::selectedIDChanged, this, &BrowserView::updatePath);
    connect(&m_model, &AppModel::connectionsChanged, this, &BrowserView::updatePath);
    m_refreshSoon->setSingleShot(true);
    // Uploads finishing within 400 ms of the first one share a single reload.
    m_refreshSoon->setInterval(400);
    connect(m_refreshSoon, &QTimer::timeout, this, &BrowserView::reload);
    connect(&m_model.queue(), &TransferQueue::transferFinished, this, [this](Transfer *transfer) {
        // Only uploads into this connection can change what is shown.
        if (transfer->direction() == Transfer::Direction::upload && transfer->connectionID() == m_connectionID)
            refreshAfterUpload(transfer->key());
    });
    // No listing starts here: the first reload waits for the first show.
    updatePath();
    updateContent();
}

BrowserView::~BrowserView() = default;

bool BrowserView::isLoading() const
{
    return m_loader->isLoading();
}

// The tools are actions of the browser, so their shortcuts work wherever the focus is in it;
// the sort picker and the search field are the default widgets of theirs.
void BrowserView::buildTools()
{
    auto *sortTool = new QWidget;
    auto *sortLayout = new QHBoxLayout(sortTool);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    // Spacing between the label and the picker follows the style's toolbar item spacing.
    sortLayout->setSpacing(style()->pixelMetric(QStyle::PM_ToolBarItemSpacing));
    auto *sortLabel = new QLabel(QStringLiteral("Sort"), sortTool);
    sortLabel->setBuddy(m_sortPicker);
    sortLabel->setContentsMargins(4, 0, 6, 0);
    m_sortPicker->setObjectName(QStringLiteral("sortPicker"));
    m_sortPicker->setAccessibleName(QStringLiteral("Sort"));
    for (BrowserSort sort : allBrowserSorts)
        m_sortPicker->addItem(label(sort), int(sort));
    connect(m_sortPicker, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSort(BrowserSort(m_sortPicker->itemData(index).toInt()), false); });
    sortLayout->addWidget(sortLabel);
    sortLayout->addWidget(m_sortPicker);
    m_tools.sort = new QWidgetAction(this);
    m_tools.sort->setText(QStringLiteral("Sort"));
    m_tools.sort->setDefaultWidget(sortTool);

    m_tools.viewToggle =
        new QAction(SystemIcon::icon(QStringLiteral("list.bullet")), QStringLiteral("Show as grid"), this);
    m_tools.viewToggle->setObjectName(QStringLiteral("viewToggle"));
    m_tools.viewToggle->setCheckable(true);
    connect(m_tools.viewToggle, &QAction::toggled, this, &BrowserView::setIconView);

    m_tools.newFolder =
        new QAction(SystemIcon::icon(QStringLiteral("folder.badge.plus")), QStringLiteral("New folder"), this);
    m_tools.newFolder->setObjectName(QStringLiteral("newFolder"));
    m_tools.newFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    m_tools.newFolder->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_tools.newFolder, &QAction::triggered, this, &BrowserView::newFolder);
    // Added to the view as well as placed in a toolbar, so its shortcut fires within the browser.
    addAction(m_tools.newFolder);

    m_uploadFiles =
        new QAction(SystemIcon::icon(QStringLiteral("arrow.up.doc")), QStringLiteral("Upload files…"), this);
    m_uploadFiles->setObjectName(QStringLiteral("uploadFiles"));
    m_uploadFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_uploadFiles->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_uploadFiles, &QAction::triggered, this, [this] { chooseUploads(false); });
    addAction(m_uploadFiles);
    m_uploadFolder = new QAction(SystemIcon::icon(QStringLiteral("folder")), QStringLiteral("Upload folder…"), this);
    m_uploadFolder->setObjectName(QStringLiteral("uploadFolder"));
    m_uploadFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    m_uploadFolder->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_uploadFolder, &QAction::triggered, this, [this] { chooseUploads(true); });
    addAction(m_uploadFolder);
    // The toolbar button uploads files; its arrow offers the folder too.
    m_tools.upload = new QAction(SystemIcon::icon(QStringLiteral("arrow.up.doc")), QStringLiteral("Upload"), this);
    m_tools.upload->setObjectName(QStringLiteral("upload"));
    m_tools.upload->setToolTip(QStringLiteral("Upload files or a folder into this folder"));
    auto *uploadMenu = new QMenu(this);
    uploadMenu->setObjectName(QStringLiteral("uploadMenu"));
    uploadMenu->addAction(m_uploadFiles);
    uploadMenu->addAction(m_uploadFolder);
    m_tools.upload->setMenu(uploadMenu);
    // The button's own press runs the file upload; the folder upload is reached through the menu.
    connect(m_tools.upload, &QAction::triggered, m_uploadFiles, &QAction::trigger);

    // Ctrl+D as in "download"; Ctrl+S too, the save a desktop user reaches for.
    m_tools.download =
        new QAction(SystemIcon::icon(QStringLiteral("arrow.down.doc")), QStringLiteral("Download…"), this);
    m_tools.download->setObjectName(QStringLiteral("download"));
    // QKeySequence::Save is the platform's own save shortcut.
    m_tools.download->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence::Save});
    m_tools.download->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_tools.download, &QAction::triggered, this, [this] { download(selectedItems()); });
    addAction(m_tools.download);

    m_paste = new QAction(QStringLiteral("Paste"), this);
    m_paste->setObjectName(QStringLiteral("paste"));
    m_paste->setShortcut(QKeySequence::Paste);
    m_paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_paste, &QAction::triggered, this, &BrowserView::pasteFiles);
    addAction(m_paste);

    m_tools.refresh = new QAction(SystemIcon::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Refresh"), this);
    m_tools.refresh->setObjectName(QStringLiteral("refresh"));
    m_tools.refresh->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    m_tools.refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_tools.refresh, &QAction::triggered, this, &BrowserView::reload);
    addAction(m_tools.refresh);

    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search this folder"));
    m_searchField->setAccessibleName(QStringLiteral("Search this folder"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumWidth(180);
    m_searchField->setMaximumWidth(280);
    m_searchField->installEventFilter(this);
    // The text is filtered locally at once. The Folder column shows only while text is present,
    // because hits can come from other folders. Then a reload passes the loader a flag that is set
    // while a search is on.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_search = text;
        m_listing->setSearch(text);
        m_list->setColumnHidden(BrowserListing::FolderColumn, text.isEmpty());
        reload();
    });
    m_tools.search = new QWidgetAction(this);
    m_tools.search->setText(QStringLiteral("Search this folder"));
    m_tools.search->setDefaultWidget(m_searchField);

    auto *find = new QAction(QStringLiteral("Search"), this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, [this] {
        // Focus plus select-all, so typing replaces any previous search.
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    addAction(find);

    auto *up = new QAction(QStringLiteral("Enclosing folder"), this);
    // goUp ignores both keys at the bucket root.
    up->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
    up->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(up, &QAction::triggered, this, &BrowserView::goUp);
    addAction(up);

    auto *remove = new QAction(QStringLiteral("Delete"), this);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // selectedItems falls back to the current entry when nothing is selected.
    connect(remove, &QAction::triggered, this, [this] { confirmDelete(selectedItems()); });
    addAction(remove);
}

void BrowserView::buildViews()
{
    m_list->setObjectName(QStringLiteral("listView"));
    m_list->setModel(m_listing);
    // ItemRow paints the list's rows.
    m_list->setItemDelegate(new ItemRow(m_list));
    m_list->setRootIsDecorated(false);
    buildListHeader();
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setFrameShape(QFrame::NoFrame);

    m_grid->setObjectName(QStringLiteral("gridView"));
    m_grid->setModel(m_listing);
    m_grid->setItemDelegate(new ItemTile(m_grid));
    // One selection for both views, so switching keeps the current entry.
    QItemSelectionModel *unused = m_grid->selectionModel();
    m_grid->setSelectionModel(m_list->selectionModel());
    delete unused;

    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_grid)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Names are edited by F2 and by a click on the selected entry (ClickToRename).
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        // The view keeps a selection pressed on for a drag; DragOut makes the drag itself.
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        // Viewport events reach eventFilter, which feeds followDragGesture.
        view->viewport()->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // activated fires on a double click or Return, depending on the platform. A folder is
        // opened by navigating into it, and a file by previewing it.
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
            if (index.isValid())
                open(m_listing->itemAt(index.row()));
        });
        // A menu on an entry shows the item menu; a menu on blank space shows the folder menu.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
            const QModelIndex index = view->indexAt(pos);
            if (index.isValid())
                showMenu(m_listing->itemAt(index.row()), view->viewport()->mapToGlobal(pos));
            else
                showFolderMenu(view->viewport()->mapToGlobal(pos));
        });
    }
    // The empty page also offers the folder menu, so uploads and new folders work in an empty
    // folder.
    m_emptyState->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_emptyState, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showFolderMenu(m_emptyState->mapToGlobal(pos)); });

    m_content->setObjectName(QStringLiteral("content"));
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *spinner = new BusySpinner(m_loadingPage);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    spinner->setFixedSize(32, 32);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_content->addWidget(m_emptyState);
    m_content->addWidget(m_loadingPage);
    m_content->addWidget(m_list);
    m_content->addWidget(m_grid);

    connect(m_listing, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // An already pending key is kept, so a key set by goUp or createFolder is not replaced by
        // whatever entry happens to be current.
        if (!m_currentKey) {
            if (const std::optional<RemoteItem> item = currentItem())
                m_currentKey = item->key;
        }
    });
    const auto listingChanged = [this] {
        restoreCurrent();
        updateContent();
    };
    // All three listing changes can move the current row or empty the folder.
    connect(m_listing, &QAbstractItemModel::modelReset, this, listingChanged);
    connect(m_listing, &QAbstractItemModel::layoutChanged, this, listingChanged);
    connect(m_listing, &QAbstractItemModel::rowsInserted, this, listingChanged);
}

// Clicking a column sorts by it in its own direction, a second click turns it round; the sort
// picker follows. The folder column, shown for search hits, does not sort.
void BrowserView::buildListHeader()
{
    QHeaderView *header = m_list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The name column takes the spare width; the others keep their fixed starting widths but can
    // be resized by hand.
    header->setSectionResizeMode(BrowserListing::NameColumn, QHeaderView::Stretch);
    const QFontMetrics metrics = m_list->fontMetrics();
    // Both cell paddings plus one 'M' of slack.
    const int padding = 2 * ItemRow::horizontalPadding + metrics.horizontalAdvance(QLatin1Char('M'));
    header->resizeSection(BrowserListing::SizeColumn,
                          metrics.horizontalAdvance(QStringLiteral("1,023.9 MB")) + padding);
    header->resizeSection(BrowserListing::ModifiedColumn, ItemRow::dateColumn + padding);
    header->resizeSection(BrowserListing::KindColumn,
                          metrics.horizontalAdvance(QStringLiteral("Folder")) * 2 + padding);
    // Fourteen 'M' widths, enough for a short folder path.
    header->resizeSection(BrowserListing::FolderColumn, metrics.horizontalAdvance(QLatin1Char('M')) * 14 + padding);
    m_list->setColumnHidden(BrowserListing::FolderColumn, true);
    // Starts out matching the listing's default sort: name, not reversed.
    header->setSortIndicator(BrowserListing::columnOf(m_listing->sort()), m_listing->sortOrder());
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        // Reversed means the header asks for the other direction. Size's first click gives
        // Descending, its natural order, so it is not reversed. The second click gives Ascending,
        // which is reversed. A click on the Folder column re-applies the current sort, and setSort
        // moves the indicator back.
        if (const std::optional<BrowserSort> sort = BrowserListing::sortOf(column))
            setSort(*sort, order != naturalOrder(*sort));
        else
            setSort(m_listing->sort(), m_listing->isReversed());
    });
}

void BrowserView::setSort(BrowserSort sort, bool reversed)
{
    // The listing sorts first; the picker and header are then updated quietly. Otherwise the
    // picker's change handler would call setSort again with reversed set to false.
    m_listing->setSort(sort, reversed);
    const QSignalBlocker pickerQuiet(m_sortPicker);
    m_sortPicker->setCurrentIndex(m_sortPicker->findData(int(sort)));
    const QSignalBlocker headerQuiet(m_list->header());
    m_list->header()->setSortIndicator(BrowserListing::columnOf(sort), m_listing->sortOrder());
    // Repaints the header so it shows the new indicator.
    m_list->header()->viewport()->update();
}

void BrowserView::buildMoves()
{
    // The lambdas read m_prefix and the selection when they are called, so BrowserMoves always
    // sees the current folder.
    const BrowserPlace place{.folder = [this] { return m_prefix; },
                             .selection = [this] { return selectedItems(); },
                             .editName = [this] { editCurrentName(); },
                             .showAfterReload = [this](const QString &key) { showAfterReload(key); }};
    m_moves = new BrowserMoves(m_connectionID, m_model, place, this);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_grid)})
        new ClickToRename(view, [this] { editCurrentName(); });
    // An in-place name edit reaches the model, which only emits this request; BrowserMoves does
    // the rename.
    connect(m_listing, &BrowserListing::renameRequested, m_moves,
            [this](const RemoteItem &item, const QString &name) { m_moves->rename(item, name); });
    const auto selectionChanged = [this] { m_moves->updateActions(selectedItems()); };
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, selectionChanged);
    // Called once now, so the move actions match the empty selection before the first change.
    selectionChanged();
}

void BrowserView::editCurrentName()
{
    // The list's selection model is shared with the grid, so this index serves whichever view is
    // shown.
    const QModelIndex index = m_list->selectionModel()->currentIndex();
    if (!index.isValid())
        return;
    auto *view = m_iconView ? static_cast<QAbstractItemView *>(m_grid) : static_cast<QAbstractItemView *>(m_list);
    view->scrollTo(index);
    // Column 0 is the editable name, while the current index may sit in any list column.
    view->edit(index.siblingAtColumn(0));
}

void BrowserView::showAfterReload(const QString &key)
{
    // An empty key keeps whatever selection is already pending.
    if (!key.isEmpty())
        m_currentKey = key;
    reload();
}

void BrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads; later shows keep the current listing.
    if (!m_shownOnce) {
        m_shownOnce = true;
        reload();
    }
}

QCoro::Task<void> BrowserView::reload()
{
    // Either way the listing in flight publishes nothing more.
    m_loader->cancel();
    // Each call takes a new number. If two reloads overlap, the first resumes holding 1 while
    // m_reloads is 2, and it stops there.
    const int mine = ++m_reloads;
    const QPointer<BrowserView> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || mine != m_reloads)
        co_return;
    // Without a client, the old error is kept and nothing loads, but the page is still refreshed.
    if (client) {
        m_error.reset();
        m_loader->load(client, m_prefix, !m_search.isEmpty());
    }
    updateContent();
}

void BrowserView::open(const RemoteItem &item)
{
    if (item.isFolder) {
        // A folder's key serves as the prefix to list.
        goTo(item.key);
        return;
    }
    preview(item);
}

void BrowserView::goTo(const QString &prefix)
{
    // m_prefix is set before updatePath so the breadcrumbs and the title show the new folder.
    m_prefix = prefix;
    updatePath();
    if (m_search.isEmpty())
        reload();
    else
        m_searchField->clear(); // reloads through the search field's change
}

void BrowserView::goUp()
{
    if (m_prefix.isEmpty())
        return;
    // The folder being left becomes the pending key, so it is selected once the parent is listed.
    m_currentKey = m_prefix;
    goTo(FolderPrefix::parent(m_prefix));
}

QCoro::Task<void> BrowserView::preview(RemoteItem item)
{
    // A kind the window cannot show is not worth a download: the file's facts say what it is.
    if (PreviewContent::expectedKind(item.name()) == PreviewContent::Kind::unsupported) {
        // Facts need no download, but the preview in flight is still cancelled, so it cannot
        // replace them later.
        m_previewCancel.cancel();
        PreviewWindow *window = previewWindow();
        window->showFacts(item);
        present(window);
        co_return;
    }
    const QPointer<BrowserView> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || !client)
        co_return;
    m_previewCancel.cancel(); // the newest preview wins
    const CancelToken cancel;
    // The stored token lets a later preview, or closing the window, cancel this download.
    m_previewCancel = cancel;
    const ProgressPtr progress = Progress::create(item.size);
    // A large file shows the window with a progress bar during the download. A smaller one appears
    // only when its content is ready.
    const bool large = item.size >= largePreviewBytes;
    if (large) {
        PreviewWindow *window = previewWindow();
        window->showProgress(item, progress);
        present(window);
    }
    const QString directory = PreviewFile::directory();
    QDir().mkpath(directory); // a failure shows up as the download's
    const QString destination = PreviewFile::destination(directory, item.name());
    PreviewContent content;
    try {
        co_await client->get(item.key, std::nullopt, destination, progress, cancel);
        content = co_await PreviewContent::load(destination);
    } catch (const std::exception &failure) {
        // After a cancel, the failure is expected and is not reported.
        if (!self || cancel.isCancelled())
            co_return; // the user closed the preview or asked for another
        // Closes the progress window that was opened for a large file.
        if (large && m_previewWindow)
            m_previewWindow->close();
        setError(userMessage(failure));
        co_return;
    }
    if (!self || cancel.isCancelled())
        co_return;
    // Content the window does not show itself is opened by the desktop's own application.
    if (content.kind == PreviewContent::Kind::external) {
        if (large && m_previewWindow)
            m_previewWindow->close();
        QDesktopServices::openUrl(QUrl::fromLocalFile(destination));
        co_return;
    }
    // Remembered until the window closes.
    m_previewPath = destination;
    PreviewWindow *window = previewWindow();
    window->setContent(item, destination, content);
    present(window);
}

PreviewWindow *BrowserView::previewWindow()
{
    // Created on first need and reused while it exists; it deletes itself when closed.
    if (!m_previewWindow) {
        m_previewWindow = new PreviewWindow(this);
        m_previewWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the window cancels any download still running for it.
        connect(m_previewWindow, &PreviewWindow::closed, this, [this] {
            m_previewCancel.cancel();
            m_previewPath.reset();
        });
        // Cancelling from the window just closes it, and the closed handler then cancels the
        // download.
        connect(m_previewWindow, &PreviewWindow::cancelRequested, m_previewWindow, &QWidget::close);
        connect(m_previewWindow, &PreviewWindow::downloadRequested, this,
                [this](const RemoteItem &item) { download({item}); });
    }
    return m_previewWindow;
}

void BrowserView::present(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void BrowserView::newFolder()
{
    // The name is unique among the folders loaded so far, and the new folder is created inside the
    // current prefix.
    createFolder(m_prefix + m_listing->untitledFolderName());
}

QCoro::Task<void> BrowserView::createFolder(QString key)
{
    const QPointer<BrowserView> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || !client)
        co_return;
    try {
        co_await client->createFolder(key);
        if (self) {
            // The listing's key for the new folder ends in '/'. The same key is kept to select the
            // folder and to start editing its name once it is listed.
            m_currentKey = key + QLatin1Char('/');
            m_editAfterLoad = m_currentKey;
        }
    } catch (const std::exception &) {
        // not reported: the reload shows whether the folder is there
    }
    // A reload runs whether or not the creation succeeded.
    if (self)
        reload();
}

void BrowserView::confirmDelete(const QList<RemoteItem> &items)
{
    // Only one confirmation at a time; an empty list asks nothing.
    if (m_deleteConfirmation || items.isEmpty())
        return;
    m_pendingDelete = items;
    const bool anyFolder =
        std::any_of(items.cbegin(), items.cend(), [](const RemoteItem &item) { return item.isFolder; });
    auto *box = new QMessageBox(this);
    m_deleteConfirmation = box;
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // Plain text, so a name is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Delete"));
    if (items.size() == 1) {
        box->setText(QStringLiteral("Delete ") + ItemPresentation::displayName(items.first().name())
                     + QStringLiteral("?"));
        box->setInformativeText(anyFolder ? QStringLiteral("Everything inside this folder is removed from the bucket.")
                                          : QStringLiteral("This removes the file from the bucket."));
    } else {
        box->setText(QStringLiteral("Delete %1 items?").arg(items.size()));
        box->setInformativeText(
            anyFolder ? QStringLiteral("The files and everything inside the folders are removed from the bucket.")
                      : QStringLiteral("This removes the files from the bucket."));
    }
    QPushButton *confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Return and Escape both cancel; only an explicit press on Delete deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        // finished fires however the box closes. Taking the pending list clears it for the next
        // confirmation.
        const QList<RemoteItem> pending = std::exchange(m_pendingDelete, {});
        if (!pending.isEmpty() && box->clickedButton() == confirm)
            deleteItems(pending);
    });
    // open() is window-modal and returns at once; the answer arrives through finished.
    box->open();
}

QCoro::Task<void> BrowserView::deleteItems(QList<RemoteItem> items)
{
    const QPointer<BrowserView> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || !client)
        co_return;
    // Copied before the long awaits, so the model can still be notified if the view is destroyed
    // meanwhile.
    const QPointer<AppModel> model(&m_model);
    const QUuid connectionID = m_connectionID;
    QStringList keys;
    try {
        for (const RemoteItem &item : items) {
            keys.append(item.key);
            if (item.isFolder) {
                // A folder expands into every key RemoteTree lists beneath it, so the folder is
                // deleted together with its contents.
                const QList<RemoteItem> inside = co_await RemoteTree::list(*client, item.key, true);
                for (const RemoteItem &entry : inside)
                    keys.append(entry.key);
            }
        }
        // Every key goes in one call. If listing any folder fails, this call is never reached.
        co_await client->deleteKeys(keys);
    } catch (const std::exception &failure) {
        if (self)
            setError(userMessage(failure));
        co_return;
    }
    if (model)
        model->domains().signal(connectionID);
    if (self)
        reload();
}

void BrowserView::shareLinks(const QList<RemoteItem> &items)
{
    // Clears the links left from any earlier share.
    m_shareURLs.clear();
    const QPointer<BrowserView> self(this);
    auto *sheet = new ShareLinkSheet(
        items,
        [self, items](std::chrono::seconds lifetime) {
            // The callback may run after the view is gone; self guards it.
            if (self)
                self->presignShareLinks(items, lifetime);
        },
        this);
    m_shareSheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

QCoro::Task<void> BrowserView::presignShareLinks(QList<RemoteItem> items, std::chrono::seconds lifetime)
{
    const QPointer<BrowserView> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self)
        co_return;
    // The list is rebuilt on each lifetime choice. Without a client it stays empty.
    m_shareURLs.clear();
    for (const RemoteItem &item : items) {
        if (client)
            m_shareURLs.append(client->presignGet(item.key, lifetime));
    }
    // The sheet may already have closed.
    if (m_shareSheet)
        m_shareSheet->setUrls(m_shareURLs);
}

void BrowserView::showMenu(const RemoteItem &item, const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The whole selection when the entry is part of it, as file managers do.
    QList<RemoteItem> items = selectedItems();
    if (!items.contains(item))
        items = {item};
    // Preview and Share appear only when the clicked entry is a file. Share then covers only the
    // files in the selection.
    if (!item.isFolder) {
        QAction *preview = menu->addAction(SystemIcon::icon(QStringLiteral("eye")), QStringLiteral("Preview"), this,
                                           [this, item] { open(item); });
        preview->setObjectName(QStringLiteral("previewAction"));
        QList<RemoteItem> files = items;
        files.removeIf([](const RemoteItem &selected) { return selected.isFolder; });
        QAction *share = menu->addAction(SystemIcon::icon(QStringLiteral("link")), QStringLiteral("Share link"), this,
                                         [this, files] { shareLinks(files); });
        share->setObjectName(QStringLiteral("shareAction"));
    }
    QAction *download = menu->addAction(SystemIcon::icon(QStringLiteral("arrow.down.doc")), QStringLiteral("Download…"),
                                        this, [this, items] { this->download(items); });
    download->setObjectName(QStringLiteral("downloadAction"));
    menu->addSeparator();
    // BrowserMoves supplies the move actions, kept current by updateActions.
    menu->addActions(m_moves->menuActions());
    menu->addSeparator();
    QAction *remove = menu->addAction(tintedSymbol(QStringLiteral("trash"), StatusColor::destructive),
                                      QStringLiteral("Delete"), this, [this, items] { confirmDelete(items); });
    remove->setObjectName(QStringLiteral("deleteAction"));
    menu->popup(globalPos);
}

void BrowserView::showFolderMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions({m_uploadFiles, m_uploadFolder, m_paste});
    menu->addSeparator();
    menu->addActions({m_tools.newFolder, m_tools.refresh});
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Paste is enabled only while the menu is open, and only if the clipboard holds local files or
    // bucket items. It is re-enabled afterwards so Ctrl+V keeps working, and pasteFiles checks the
    // clipboard itself.
    m_paste->setEnabled(!localFiles(clipboard).isEmpty() || m_moves->accepts(clipboard));
    connect(menu, &QObject::destroyed, m_paste, [paste = m_paste] { paste->setEnabled(true); });
    menu->popup(globalPos);
}

QList<QAction *> BrowserView::fileMenuActions() const
{
    return {m_uploadFiles, m_uploadFolder, m_tools.download};
}

void BrowserView::chooseUploads(bool folders)
{
    auto *dialog = new QFileDialog(this, folders ? QStringLiteral("Upload Folder") : QStringLiteral("Upload Files"));
    dialog->setObjectName(folders ? QStringLiteral("uploadFolderDialog") : QStringLiteral("uploadFilesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (folders)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Transfers"));
    // m_prefix is read when the dialog is accepted, so files go to the folder shown at that
    // moment. true lets the upload ask questions in this view.
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] { upload(dialog->selectedUrls(), true, m_prefix); });
    dialog->open();
}

void BrowserView::pasteFiles()
{
    // Bucket items on the clipboard take precedence over local files.
    if (m_moves->paste())
        return;
    const QList<QUrl> files = localFiles(QGuiApplication::clipboard()->mimeData());
    if (!files.isEmpty())
        upload(files, true, m_prefix);
}

QCoro::Task<void> BrowserView::upload(QList<QUrl> chosen, bool ask, QString prefix)
{
    const QPointer<BrowserView> self(this);
    // Passing this lets uploadInto ask questions through the view. Dropped files pass false, so no
    // parent is given.
    const QStringList problems = co_await uploadInto(m_model, m_connectionID, chosen, prefix, ask ? this : nullptr);
    if (self && !problems.isEmpty())
        showProblems(QStringLiteral("Some items could not be uploaded."), problems);
}

void BrowserView::download(const QList<RemoteItem> &items)
{
    if (items.isEmpty())
        return;
    // One file gets a save dialog with its name filled in. Anything else asks for a destination
    // folder, and downloadTo is told to put the items inside it.
    const bool oneFile = items.size() == 1 && !items.first().isFolder;
    auto *dialog = new QFileDialog(this, oneFile ? QStringLiteral("Download File") : QStringLiteral("Download To"));
    dialog->setObjectName(oneFile ? QStringLiteral("downloadFileDialog") : QStringLiteral("downloadFolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (oneFile) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // A file in the way is asked about as in every download: replace, skip or keep both.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        // The name is passed through PreviewFile::safeFileName before it is offered.
        dialog->selectFile(PreviewFile::safeFileName(items.first().name()));
    } else {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    }
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Download"));
    connect(dialog, &QFileDialog::accepted, this, [this, dialog, items, oneFile] {
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty())
            downloadTo(items, chosen.first(), !oneFile);
    });
    dialog->open();
}

QCoro::Task<void> BrowserView::downloadTo(QList<RemoteItem> items, QString target, bool intoFolder)
{
    const QPointer<BrowserView> self(this);
    const DownloadTarget where{target, intoFolder};
    // The brisquel:: prefix calls the free function, not this member of the same name.
    const QStringList problems = co_await brisquel::downloadTo(m_model, m_connectionID, items, where, this);
    if (self && !problems.isEmpty())
        showProblems(QStringLiteral("Some items could not be downloaded."), problems);
}

void BrowserView::showProblems(const QString &summary, const QStringList &problems)
{
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("transferProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Transfers"));
    box->setText(summary);
    // Every caller passes at least one problem.
    box->setInformativeText(problems.first());
    // More than one problem adds the full list as detail.
    if (problems.size() > 1)
        box->setDetailedText(problems.join(QLatin1Char('\n')));
    box->open();
}

// Uploads finish in bursts: the first one in the folder shown (or beneath it, for a search)
// starts a short wait, and the ones finishing meanwhile share its reload.
void BrowserView::refreshAfterUpload(const QString &key)
{
    // Only keys under the shown prefix count. A running timer is not restarted, so uploads
    // finishing at 0, 200 and 500 ms share one reload at 400 ms, and the third starts a new wait.
    if (key.startsWith(m_prefix) && !m_refreshSoon->isActive())
        m_refreshSoon->start();
}

// A press on the selection and a move past the drag distance start a drag-out of the selection;
// the view sees nothing more of the gesture, so the selection stays as the drag took it.
bool BrowserView::followDragGesture(QAbstractItemView *view, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex index = view->indexAt(press->position().toPoint());
        // Returning false lets the view handle the press as usual.
        m_pressPosition = press->position().toPoint();
        const bool onSelection =
            press->button() == Qt::LeftButton && index.isValid() && view->selectionModel()->isSelected(index);
        m_dragGesture = onSelection ? DragGesture::pressed : DragGesture::none;
        return false;
    }
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (m_dragGesture == DragGesture::pressed && (move->buttons() & Qt::LeftButton)
            && (move->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragGesture = DragGesture::dragging;
            dragOut(selectedItems(), view);
        }
        // While dragging, moves are swallowed, so the view does not extend or change the
        // selection.
        return m_dragGesture == DragGesture::dragging;
    }
    case QEvent::MouseButtonRelease:
        // The release ends the gesture, and it is swallowed only if a drag began.
        return std::exchange(m_dragGesture, DragGesture::none) == DragGesture::dragging;
    default:
        return false;
    }
}

QCoro::Task<void> BrowserView::dragOut(QList<RemoteItem> items, QPointer<QAbstractItemView> view)
{
    const QPointer<BrowserView> self(this);
    // Files go out to file managers as local copies; the drag names the folders too, for the
    // browser's own folders. Folders alone go only there.
    if (std::all_of(items.cbegin(), items.cend(), [](const RemoteItem &item) { return item.isFolder; })) {
        m_moves->dragWithin(items, view);
        co_return;
    }
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (self && view && client)
        m_dragOut->begin(client, items, view, [moves = QPointer<BrowserMoves>(m_moves), items](QMimeData &mime) {
            if (moves)
                moves->markDrag(items, mime);
        });
}

QList<RemoteItem> BrowserView::selectedItems() const
{
    QList<RemoteItem> items;
    // selectedRows gives one index per selected row, whatever columns are selected.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    for (const QModelIndex &index : rows)
        items.append(m_listing->itemAt(index.row()));
    if (items.isEmpty()) {
        if (const std::optional<RemoteItem> item = currentItem())
            items.append(*item);
    }
    return items;
}

std::optional<RemoteItem> BrowserView::currentItem() const
{
    const QModelIndex index = m_list->selectionModel()->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    return m_listing->itemAt(index.row());
}

void BrowserView::setError(const std::optional<QString> &error)
{
    m_error = error;
    updateContent();
}

void BrowserView::setIconView(bool iconView)
{
    m_iconView = iconView;
    m_tools.viewToggle->setIcon(
        SystemIcon::icon(iconView ? QStringLiteral("square.grid.2x2") : QStringLiteral("list.bullet")));
    updateContent();
}

void BrowserView::updateContent()
{
    QWidget *page = nullptr;
    // Priority: an error, then loading with nothing loaded yet, then an empty folder, then no
    // matches, and only then the view. Pages arriving during a load keep the view on screen.
    if (m_error) {
        m_emptyState->setContent(QStringLiteral("Could not load"), QStringLiteral("exclamationmark.triangle"),
                                 *m_error);
        page = m_emptyState;
    } else if (m_loader->isLoading() && m_listing->items().isEmpty()) {
        page = m_loadingPage;
    } else if (m_listing->rowCount() == 0 && m_search.isEmpty()) {
        m_emptyState->setContent(QStringLiteral("Empty folder"), QStringLiteral("folder"),
                                 QStringLiteral("Drop files here to upload."));
        page = m_emptyState;
    } else if (m_listing->rowCount() == 0) {
        m_emptyState->setContent(QStringLiteral("No matches"), QStringLiteral("folder"), QString());
        page = m_emptyState;
    } else {
        page = m_iconView ? static_cast<QWidget *>(m_grid) : static_cast<QWidget *>(m_list);
    }
    // Same page: nothing to switch, and focus stays where it is.
    if (m_content->currentWidget() == page)
        return;
    // Keyboard focus follows the switch into the list or grid.
    const bool hadFocus = m_content->currentWidget() && m_content->currentWidget()->hasFocus();
    m_content->setCurrentWidget(page);
    if (hadFocus && (page == m_list || page == m_grid))
        page->setFocus();
}

void BrowserView::updatePath()
{
    const std::optional<ConnectionConfig> selected = m_model.selected();
    // "Bucket" stands in when no connection is selected.
    m_breadcrumbs->setPath(selected ? selected->bucket : QStringLiteral("Bucket"), m_prefix);
    if (!m_prefix.isEmpty())
        setWindowTitle(ItemPresentation::displayName(RemoteItem{m_prefix, true, 0, {}, {}, {}}.name()));
    else
        setWindowTitle(selected ? selected->name : QStringLiteral("Files"));
}

void BrowserView::restoreCurrent()
{
    if (!m_currentKey)
        return;
    const QModelIndex index = m_listing->indexOfKey(*m_currentKey);
    // An entry not listed yet stays pending, so a later page's insertion or layout change can
    // still select it.
    if (!index.isValid())
        return;
    m_currentKey.reset();
    // The entry becomes both current and the only selection.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
    // Both views scroll, so switching between them shows the entry.
    m_grid->scrollTo(index);
}

void BrowserView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted for local files to upload, or for bucket items BrowserMoves can take.
    if (!localFiles(event->mimeData()).isEmpty() || m_moves->accepts(event->mimeData()))
        event->acceptProposedAction();
}

void BrowserView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty() && !m_moves->accepts(event->mimeData()))
        return;
    // Highlights the folder under the pointer while the drag moves.
    hoverDropTarget(event->position().toPoint());
    event->acceptProposedAction();
}

void BrowserView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Removes any highlight when the drag leaves.
    for (FolderDropTarget *target : {m_listDropTarget, m_gridDropTarget})
        target->clear();
    QWidget::dragLeaveEvent(event);
}

void BrowserView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty() && !m_moves->accepts(event->mimeData()))
        return;
    // The folder under the drop, or the shown folder when there is none.
    const std::optional<QString> folder = hoverDropTarget(event->position().toPoint());
    for (FolderDropTarget *target : {m_listDropTarget, m_gridDropTarget})
        target->clear();
    // Items dragged within the bucket move; with Ctrl they are copied.
    if (m_moves->drop(event->mimeData(), folder.value_or(m_prefix), event->modifiers() & Qt::ControlModifier)) {
        event->acceptProposedAction();
        return;
    }
    // Dropped files upload without asking.
    upload(files, false, folder.value_or(m_prefix));
    event->acceptProposedAction();
}

// The folder row or tile under a drag at pos (in the browser's coordinates), highlighted.
std::optional<QString> BrowserView::hoverDropTarget(const QPoint &pos)
{
    QWidget *page = m_content->currentWidget();
    // Only the list and grid pages have drop targets; the empty, error and loading pages do not.
    FolderDropTarget *target = page == m_list ? m_listDropTarget : page == m_grid ? m_gridDropTarget : nullptr;
    if (!target)
        return std::nullopt;
    auto *view = static_cast<QAbstractItemView *>(page);
    // pos is in the browser's coordinates, and the target wants viewport coordinates.
    return target->hover(view->viewport()->mapFrom(this, pos));
}

bool BrowserView::eventFilter(QObject *watched, QEvent *event)
{
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_grid)}) {
        if (watched == view->viewport())
            return followDragGesture(view, event) || QWidget::eventFilter(watched, event);
    }
    // Escape in the search field ends the search and goes back to the entries.
    if (watched == m_searchField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_searchField->text().isEmpty()) {
        m_searchField->clear();
        // Focus returns to the entries only when a view is the page shown.
        if (QWidget *page = m_content->currentWidget(); page == m_list || page == m_grid)
            page->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brisquel
