/*
 * Fills the tray panel. It shows a title with a connection-switcher menu, a drop area that
 * enqueues files with an empty prefix, a section for active transfers and a "Recent" section from
 * the selected connection's upload history. A footer holds the open and quit buttons and a flash
 * label. Model signals drive the updates. A selection change rewrites the title and the menu
 * checks, then rebuilds "Recent". Queue and transfer-state changes go through scheduleRefresh,
 * which merges them into one queued rebuild of both sections. copyLink fetches the record's
 * client, presigns a GET link and puts it on the clipboard.
 */
#include "app/tray/TrayPanel.h"

#include "app/model/AppModel.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferRow.h"
#include "app/widgets/DropArea.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/FlashLabel.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace brisquel {

namespace {

// takeAt returns null once the layout is empty, which ends the loop. Each item's widget is deleted
// along with the item.
void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Creates a zero-margin vertical layout installed on the widget, with the given spacing between
// rows.
QVBoxLayout *section(QWidget *widget, int spacing)
{
    auto *rows = new QVBoxLayout(widget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    return rows;
}

} // namespace

TrayPanel::TrayPanel(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("trayPanelContent"));
    // A fixed width keeps the panel from growing with long keys or names; the elided labels
    // shorten instead.
    setFixedWidth(320);

    m_title = new ElidedLabel(QString(), this); // a long connection name must leave room for the switcher
    m_title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(m_title, TextStyle::headline);
    m_connectionMenu = new QMenu(this);
    m_connectionMenu->setObjectName(QStringLiteral("connectionMenu"));
    m_switcher =
        new IconButton(SystemIcon::icon(QStringLiteral("externaldrive")), QStringLiteral("Switch connection"), this);
    m_switcher->setObjectName(QStringLiteral("connectionSwitcher"));
    m_switcher->setMenu(m_connectionMenu);
    // InstantPopup opens the menu on any click of the button rather than only on an arrow.
    m_switcher->setPopupMode(QToolButton::InstantPopup);
    auto *header = new QHBoxLayout;
    header->addWidget(m_title, 1);
    header->addWidget(m_switcher);

    m_dropArea = new DropArea(this);
    m_dropArea->setObjectName(QStringLiteral("dropArea"));
    connect(m_dropArea, &DropArea::filesDropped, this, [this](const QList<QUrl> &files) {
        // The returned task is not kept; the panel learns about the new entries through the
        // queue's signals.
        m_model.queue().enqueue(files, QString()); // the bucket root
    });

    m_active = new QWidget(this);
    m_active->setObjectName(QStringLiteral("activeUploads"));
    m_activeRows = section(m_active, 10);

    m_recent = new QWidget(this);
    m_recent->setObjectName(QStringLiteral("recent"));
    m_recentRows = section(m_recent, 6);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *footerWidget = new QWidget(this);
    TextStyle::apply(footerWidget, TextStyle::callout);
    auto *open = new QPushButton(QStringLiteral("Open Brisquel"), footerWidget);
    open->setObjectName(QStringLiteral("openBrisquel"));
    auto *quit = new QPushButton(QStringLiteral("Quit"), footerWidget);
    quit->setObjectName(QStringLiteral("quit"));
    auto *footer = new QHBoxLayout(footerWidget);
    footer->setContentsMargins(0, 0, 0, 0);
    m_copied = new FlashLabel(footerWidget);
    m_copied->setObjectName(QStringLiteral("linkCopied"));
    footer->addWidget(open);
    footer->addStretch(1);
    footer->addWidget(m_copied);
    footer->addStretch(1);
    footer->addWidget(quit);
    connect(open, &QPushButton::clicked, this, &TrayPanel::openMainWindowRequested);
    connect(quit, &QPushButton::clicked, this, &TrayPanel::quitRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addWidget(m_dropArea);
    layout->addWidget(m_active);
    layout->addWidget(m_recent);
    layout->addWidget(line);
    layout->addWidget(footerWidget);

    connect(&m_model, &AppModel::selectedIDChanged, this, &TrayPanel::showSelection);
    // The menu first, so that the selection marks its new items.
    connect(&m_model, &AppModel::connectionsChanged, this, &TrayPanel::rebuildConnectionMenu);
    connect(&m_model, &AppModel::connectionsChanged, this, &TrayPanel::showSelection);
    connect(&m_model.queue(), &TransferQueue::transfersChanged, this, &TrayPanel::scheduleRefresh);
    rebuildConnectionMenu();
    // showSelection also rebuilds "Recent", so with rebuildActive both sections start filled.
    showSelection();
    rebuildActive();
}

void TrayPanel::showSelection()
{
    const std::optional<ConnectionConfig> selected = m_model.selected();
    m_title->setText(selected ? selected->name : QStringLiteral("Brisquel"));
    for (QAction *action : m_connectionMenu->actions())
        action->setChecked(selected && action->data().toUuid() == selected->id);
    rebuildRecent();
}

void TrayPanel::rebuildConnectionMenu()
{
    // clear() deletes the actions the menu itself created, along with their connections to
    // setSelectedID.
    m_connectionMenu->clear();
    for (const ConnectionConfig &connection : m_model.connections()) {
        // "&&" keeps an ampersand of the name from turning into a keyboard shortcut.
        QAction *action =
            m_connectionMenu->addAction(QString(connection.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setData(connection.id);
        action->setCheckable(true);
        // The id is copied so the lambda does not refer to the loop variable after the loop moves
        // on.
        const QUuid id = connection.id;
        connect(action, &QAction::triggered, this, [this, id] { m_model.setSelectedID(id); });
    }
    // With no connections there is nothing to switch to, so the switcher is disabled.
    m_switcher->setEnabled(!m_model.connections().isEmpty());
}

void TrayPanel::scheduleRefresh()
{
    // Later, not now: the change may come from a button of a row that this replaces, and a
    // finished upload's record is written to the history right after its state changes.
    if (m_refreshPending)
        return;
    // The flag stays set until the queued call runs. Any number of signals in the same event-loop
    // turn therefore cause a single rebuild.
    m_refreshPending = true;
    // With this as the context object, Qt drops the queued call if the panel is deleted before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            rebuildActive();
            rebuildRecent();
        },
        Qt::QueuedConnection);
}

void TrayPanel::rebuildActive()
{
    clearRows(m_activeRows);
    for (Transfer *upload : m_model.queue().transfers()) {
        // An upload leaves this list when it ends, and its record may join "Recent".
        connect(upload, &Transfer::stateChanged, this, &TrayPanel::scheduleRefresh, Qt::UniqueConnection);
        // Transfers that have ended stay connected but get no row.
        if (!upload->state().isActive())
            continue;
        auto *row = new TransferRow(upload, m_model.queue(), 2, m_active);
        row->layout()->setContentsMargins(0, 0, 0, 0);
        m_activeRows->addWidget(row);
    }
    // Hides the section when it has no rows, so an empty section takes no room in the fixed-size
    // panel.
    m_active->setVisible(m_activeRows->count() > 0);
}

void TrayPanel::rebuildRecent()
{
    clearRows(m_recentRows);
    const std::optional<QUuid> selected = m_model.selectedID();
    // With no selection the history is empty and the whole "Recent" section is hidden.
    const QList<UploadRecord> history = selected ? m_model.shared().uploadHistory(*selected) : QList<UploadRecord>();
    m_recent->setVisible(!history.isEmpty());
    if (history.isEmpty())
        return;

    auto *caption = new QLabel(QStringLiteral("Recent"), m_recent);
    caption->setObjectName(QStringLiteral("recentCaption"));
    TextStyle::apply(caption, TextStyle::caption);
    TextStyle::setSecondary(caption);
    m_recentRows->addWidget(caption);
    // At most the first recentCount records of the history get a row.
    for (const UploadRecord &record : history.mid(0, recentCount)) {
        auto *row = new QWidget(m_recent);
        row->setObjectName(QStringLiteral("recentRow"));
        TextStyle::apply(row, TextStyle::callout);
        auto *key = new ElidedLabel(record.key, row);
        key->setObjectName(QStringLiteral("key"));
        auto *copy = new IconButton(SystemIcon::icon(QStringLiteral("link")), QStringLiteral("Copy link"), row);
        copy->setObjectName(QStringLiteral("copyLink"));
        // The record is captured by value, so the link is still made from it after a later rebuild
        // deletes this row.
        connect(copy, &QToolButton::clicked, this, [this, record] { copyLink(record); });
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(key, 1);
        rowLayout->addWidget(copy);
        m_recentRows->addWidget(row);
    }
}

QCoro::Task<void> TrayPanel::copyLink(UploadRecord record)
{
    // Taken before the first suspension: the panel may be deleted while the client is being
    // fetched, and self is checked afterwards.
    const QPointer<TrayPanel> self(this);
    const std::shared_ptr<S3Client> client = co_await m_model.client(record.connectionID);
    if (!client || !self)
        co_return;
    // Presigning is local and cannot fail, so nothing here waits or reports.
    const QUrl link = client->presignGet(record.key, std::chrono::seconds(linkLifetimeSeconds));
    // The clipboard takes ownership of the mime data.
    auto *mime = new QMimeData;
    // The text is the fully percent-encoded form of the presigned URL.
    mime->setText(link.toString(QUrl::FullyEncoded));
    QGuiApplication::clipboard()->setMimeData(mime);
    m_copied->flash(QStringLiteral("Link copied"));
}

} // namespace brisquel
