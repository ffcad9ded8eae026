/*
 * Wires a bucket browser's Rename, Cut, Copy, Move to… and Properties actions to moves and copies
 * of its keys. Cut and Copy turn the selected items into a RemoteSelection tagged with the
 * connection and put it on the clipboard. Paste, drop and the folder picker read such selections
 * back, turn each key into a MoveItem with MoveRules, and hand the resulting MoveJob to run. run
 * goes through runMove, then asks the browser through BrowserPlace to reload and, when everything
 * moved, to make the first destination current. Selections from another connection are refused by
 * accepts, paste and drop alike.
 */
#include "app/moves/BrowserMoves.h"

#include "app/model/AppModel.h"
#include "app/moves/FolderPicker.h"
#include "app/moves/MoveCommand.h"
#include "app/moves/PropertiesSheet.h"
#include "app/moves/RemoteClipboard.h"
#include "app/widgets/SystemIcon.h"
#include "core/move/MoveRules.h"
#include "core/s3/S3Client.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace brisquel {

namespace {

// Creates an action owned by the browser and added to it. The WidgetWithChildrenShortcut context
// makes its shortcut fire only while focus is inside that browser, so several browsers can each
// hold the same keys.
QAction *browserAction(const QString &icon, const QString &text, const char *objectName, const QKeySequence &shortcut,
                       QWidget *browser)
{
    auto *action = new QAction(SystemIcon::icon(icon), text, browser);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    browser->addAction(action);
    return action;
}

// A copy pasted beside its original takes the name file managers give it: "report copy.pdf".
QString copyName(const QString &key)
{
    const QString name = MoveRules::nameOf(key);
    // Folder keys end in a slash; they get the word after the whole name, with no suffix handling.
    if (key.endsWith(QLatin1Char('/')))
        return name + QStringLiteral(" copy");
    // completeSuffix takes everything after the first dot: "report.pdf" gives "pdf" and becomes
    // "report copy.pdf", and "archive.tar.gz" becomes "archive copy.tar.gz". For ".bashrc" the
    // suffix is the whole rest of the name, which the check below catches, so it becomes ".bashrc
    // copy" rather than " copy.bashrc".
    const QString suffix = QFileInfo(name).completeSuffix();
    if (suffix.isEmpty() || suffix == name.mid(1))
        return name + QStringLiteral(" copy");
    return name.chopped(suffix.size() + 1) + QStringLiteral(" copy.") + suffix;
}

} // namespace

BrowserMoves::BrowserMoves(QUuid connectionID, AppModel &model, BrowserPlace place, QWidget *browser)
    : QObject(browser), m_connectionID(connectionID), m_model(model), m_place(std::move(place)), m_browser(browser)
{
    // Each action's lambda reads the selection when it is triggered, not when the action is made.
    m_rename = browserAction(QStringLiteral("pencil"), QStringLiteral("Rename"), "renameAction",
                             QKeySequence(Qt::Key_F2), browser);
    connect(m_rename, &QAction::triggered, this, [this] { m_place.editName(); });
    m_cut = browserAction(QStringLiteral("scissors"), QStringLiteral("Cut"), "cutAction", QKeySequence::Cut, browser);
    connect(m_cut, &QAction::triggered, this, [this] { putOnClipboard(true); });
    m_copy =
        browserAction(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), "copyAction", QKeySequence::Copy, browser);
    connect(m_copy, &QAction::triggered, this, [this] { putOnClipboard(false); });
    m_moveTo = browserAction(QStringLiteral("folder"), QStringLiteral("Move to…"), "moveToAction",
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), browser);
    connect(m_moveTo, &QAction::triggered, this, [this] { chooseFolder(m_place.selection()); });
    m_properties = browserAction(QStringLiteral("info.circle"), QStringLiteral("Properties…"), "propertiesAction",
                                 QKeySequence(Qt::ALT | Qt::Key_Return), browser);
    // setShortcuts replaces the single shortcut set just above with both Return keys, so the
    // keypad Enter works too.
    m_properties->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    connect(m_properties, &QAction::triggered, this, [this] {
        // Properties opens only for exactly one file; a folder or a selection of several does
        // nothing.
        const QList<RemoteItem> items = m_place.selection();
        if (items.size() == 1 && !items.first().isFolder)
            showProperties(items.first());
    });
}

QList<QAction *> BrowserMoves::menuActions() const
{
    return {m_rename, m_cut, m_copy, m_moveTo, m_properties};
}

void BrowserMoves::updateActions(const QList<RemoteItem> &items)
{
    const bool one = items.size() == 1;
    m_rename->setEnabled(one);
    m_cut->setEnabled(!items.isEmpty());
    m_copy->setEnabled(!items.isEmpty());
    m_moveTo->setEnabled(!items.isEmpty());
    // one is tested first, so items.first() is never reached for an empty list.
    m_properties->setEnabled(one && !items.first().isFolder);
}

RemoteSelection BrowserMoves::selectionOf(const QList<RemoteItem> &items, bool cut) const
{
    // The key list starts empty and is filled in selection order; cut decides whether a later
    // paste moves or copies.
    RemoteSelection selection{m_connectionID, {}, cut};
    for (const RemoteItem &item : items)
        selection.keys.append(item.key);
    return selection;
}

void BrowserMoves::putOnClipboard(bool cut)
{
    const QList<RemoteItem> items = m_place.selection();
    if (!items.isEmpty())
        RemoteClipboard::put(selectionOf(items, cut));
}

void BrowserMoves::markDrag(const QList<RemoteItem> &items, QMimeData &data) const
{
    // A drag is always marked as a copy selection; whether it moves is decided by drop's copy
    // flag, not by the selection.
    RemoteClipboard::write(selectionOf(items, false), data);
}

void BrowserMoves::dragWithin(const QList<RemoteItem> &items, QWidget *source) const
{
    // The selection is captured by value because the caller's items list may be gone by the time
    // the queued call runs.
    const RemoteSelection selection = selectionOf(items, false);
    // The system drag runs a loop of its own: start it from the event loop, not from inside
    // the mouse event that began the gesture.
    QMetaObject::invokeMethod(
        source,
        [source, selection] {
            auto *data = new QMimeData;
            RemoteClipboard::write(selection, *data);
            auto *drag = new QDrag(source);
            drag->setMimeData(data);
            // Move is the default action offered; the QDrag is parented to source.
            drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        },
        Qt::QueuedConnection);
}

bool BrowserMoves::accepts(const QMimeData *data) const
{
    const std::optional<RemoteSelection> selection = RemoteClipboard::read(data);
    // Only a selection made for the same connection is accepted.
    return selection && selection->connectionID == m_connectionID;
}

bool BrowserMoves::paste()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const std::optional<RemoteSelection> selection = RemoteClipboard::read(clipboard->mimeData());
    if (!selection || selection->connectionID != m_connectionID)
        return false;
    const QString folder = m_place.folder();
    // A cut selection moves and a copied one copies, whatever modifier keys are held now.
    MoveJob job{.mode = selection->cut ? MoveJob::Mode::move : MoveJob::Mode::copy};
    for (const QString &key : selection->keys) {
        MoveItem item = MoveRules::placedIn(key, folder);
        // An item pasted into the folder it is already in is left out if it was cut. If it was
        // copied, it is renamed with copyName so it does not overwrite itself: pasting
        // "docs/a.txt" back into its own folder targets the name "a copy.txt".
        if (MoveRules::folderOf(key) == folder) {
            if (selection->cut)
                continue; // cut and pasted where it was: nothing to do
            item.name = copyName(key);
        }
        job.items.append(item);
    }
    // Cut items move once; a second paste would find them gone.
    if (selection->cut)
        clipboard->clear();
    if (!job.items.isEmpty())
        run(job);
    // Returns true even when every item was skipped, since the clipboard did hold this
    // connection's items.
    return true;
}

bool BrowserMoves::drop(const QMimeData *data, const QString &folderKey, bool copy)
{
    const std::optional<RemoteSelection> selection = RemoteClipboard::read(data);
    if (!selection || selection->connectionID != m_connectionID)
        return false;
    // Here the copy flag picks the mode, unlike paste, where the clipboard's cut flag does.
    MoveJob job{.mode = copy ? MoveJob::Mode::copy : MoveJob::Mode::move};
    for (const QString &key : selection->keys) {
        // Dropped where it already is, or on itself: nothing to do for that one.
        if (key != folderKey && MoveRules::folderOf(key) != folderKey)
            job.items.append(MoveRules::placedIn(key, folderKey));
    }
    if (!job.items.isEmpty())
        run(job);
    return true;
}

QCoro::Task<void> BrowserMoves::rename(RemoteItem item, QString name)
{
    // An unchanged name ends here without a job, so no request and no reload happen.
    if (name == item.name())
        co_return;
    // Named before the co_await: GCC 12 destroys a braced temporary of a co_await expression twice.
    const MoveJob job{.items = {MoveRules::renamed(item.key, name)}};
    co_await run(job);
}

QCoro::Task<void> BrowserMoves::run(MoveJob job)
{
    // self shows whether this object was destroyed while the move ran; m_place must not be touched
    // after that.
    const QPointer<BrowserMoves> self(this);
    // Read before the await, since job is handed on by value. Only the first item's destination is
    // shown; for a rename that is the renamed key.
    const QString firstDestination = job.items.first().destination();
    const std::optional<MoveReport> report = co_await runMove(m_model, m_connectionID, job, m_browser);
    if (!self || !report || report->refusal)
        co_return;
    // A complete move makes the first destination current after the reload, and a partial one
    // reloads with an empty key. A refusal, a missing client or a destroyed object skips the
    // reload.
    m_place.showAfterReload(report->isComplete() ? firstDestination : QString());
}

void BrowserMoves::showProperties(const RemoteItem &item)
{
    // The sheet deletes itself on close; guard lets the loader notice that and stop.
    auto *sheet = new PropertiesSheet(item, m_browser);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    const QPointer<PropertiesSheet> guard(sheet);
    // The coroutine is a captureless lambda called at once, with its values passed as parameters.
    // Parameters are copied into the coroutine frame, whereas captures would live in the temporary
    // closure that ends with this statement.
    [](AppModel &model, QUuid connectionID, QPointer<PropertiesSheet> target) -> QCoro::Task<void> {
        const std::shared_ptr<S3Client> client = co_await model.client(connectionID);
        if (!target)
            co_return;
        if (client)
            co_await target->load(client);
        else
            target->showFailure(QStringLiteral("The connection has no keys."));
    }(m_model, m_connectionID, guard);
}

QCoro::Task<void> BrowserMoves::chooseFolder(QList<RemoteItem> items)
{
    if (items.isEmpty())
        co_return;
    const QPointer<BrowserMoves> self(this);
    // Obtaining the client is awaited, so self and m_browser are checked afterwards because either
    // may be gone by then.
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || !client || !m_browser)
        co_return;
    QStringList sources;
    for (const RemoteItem &item : items)
        sources.append(item.key);
    const std::optional<ConnectionConfig> selected = m_model.selected();
    // The root is labelled with the currently selected connection's bucket, or "Bucket" when none
    // is selected.
    auto *picker = new FolderPicker(client, selected ? selected->bucket : QStringLiteral("Bucket"), sources, m_browser);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // sources is captured by value, and the job is built only once a folder is chosen, each key
    // placed under that folder by placedIn.
    connect(picker, &FolderPicker::folderChosen, this, [this, sources](const QString &folder) {
        MoveJob job;
        for (const QString &key : sources)
            job.items.append(MoveRules::placedIn(key, folder));
        run(job);
    });
    picker->open();
}

} // namespace brisquel
