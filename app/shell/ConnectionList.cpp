/*
 * Shows the saved connections as a sidebar list and keeps its selection in step with the model's
 * selected ID both ways. Rows are rebuilt from the model on every change to its connections, and
 * each row carries its connection's ID under idRole. The model drives the highlight through
 * showSelection, and a user's change goes back through selectionEdited. Below the list sit an add
 * button and a drive summary, shown only while some connection has its drive enabled. A
 * right-click menu offers edit and remove, plus reveal for a mounted drive.
 */
#include "app/shell/ConnectionList.h"

#include "app/connect/ConnectSheet.h"
#include "app/connect/RemoveConnection.h"
#include "app/drive/DriveStatus.h"
#include "app/model/AppModel.h"
#include "app/widgets/ExternalLink.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace brisquel {

namespace {

// The role under which each row stores its connection's QUuid; the selection and the context menu
// find connections by it.
constexpr int idRole = Qt::UserRole;

} // namespace

ConnectionList::ConnectionList(AppModel &model, DriveStatus &drive, QWidget *parent)
    : QWidget(parent), m_model(model), m_drive(drive)
{
    setObjectName(QStringLiteral("connectionList"));
    setMinimumWidth(minimumWidth);

    auto *section = new QLabel(QStringLiteral("Connections"), this);
    section->setObjectName(QStringLiteral("sectionTitle"));
    TextStyle::apply(section, TextStyle::caption);
    QFont sectionFont = section->font();
    sectionFont.setBold(true);
    section->setFont(sectionFont);
    TextStyle::setSecondary(section);
    section->setContentsMargins(10, 10, 10, 4);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("connections"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setIconSize(QSize(18, 18));
    m_list->setSpacing(1);
    m_list->setAccessibleName(QStringLiteral("Connections"));

    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("addConnection"));
    add->setText(QStringLiteral("Add connection"));
    add->setIcon(SystemIcon::icon(QStringLiteral("plus")));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(10, 10, 10, 10);
    addRow->addStretch(1);
    addRow->addWidget(add);
    addRow->addStretch(1);

    m_driveSummary = new QLabel(this);
    m_driveSummary->setObjectName(QStringLiteral("driveSummary"));
    TextStyle::apply(m_driveSummary, TextStyle::caption);
    TextStyle::setSecondary(m_driveSummary);
    m_driveSummary->setContentsMargins(10, 0, 10, 10);
    m_driveSummary->setAlignment(Qt::AlignHCenter);
    m_driveSummary->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(section);
    layout->addWidget(m_list, 1);
    layout->addLayout(addRow);
    layout->addWidget(m_driveSummary);

    // The sidebar takes the colour of the list, as file managers draw their places panel.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    connect(add, &QToolButton::clicked, this, [this] { openConnectSheet(m_model, this); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ConnectionList::selectionEdited);
    connect(m_list, &QWidget::customContextMenuRequested, this, &ConnectionList::showContextMenu);
    // The two handlers of connectionsChanged run in the order connected: the rows first, then the
    // drive summary.
    connect(&m_model, &AppModel::connectionsChanged, this, &ConnectionList::rebuild);
    connect(&m_model, &AppModel::selectedIDChanged, this, &ConnectionList::showSelection);
    connect(&m_model, &AppModel::connectionsChanged, this, &ConnectionList::showDrive);
    connect(&m_drive, &DriveStatus::changed, this, &ConnectionList::showDrive);
    // Fills the rows and the summary once, because the signals report only later changes.
    rebuild();
    showDrive();
}

void ConnectionList::showDrive()
{
    // Drive watching turns on as soon as one connection has driveEnabled and off when none has;
    // the summary line shows and hides with it.
    const bool anyDrive = std::any_of(m_model.connections().cbegin(), m_model.connections().cend(),
                                      [](const ConnectionConfig &c) { return c.driveEnabled; });
    m_drive.setWatching(anyDrive);
    m_driveSummary->setVisible(anyDrive);
    m_driveSummary->setText(m_drive.summary());
}

QSize ConnectionList::sizeHint() const
{
    // Asks for idealWidth while keeping the height the base class works out.
    return {idealWidth, QWidget::sizeHint().height()};
}

void ConnectionList::rebuild()
{
    // Blocking signals keeps the clear and refill from calling selectionEdited, which would
    // otherwise write an empty selection into the model.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const QIcon drive = SystemIcon::icon(QStringLiteral("externaldrive"));
    for (const ConnectionConfig &connection : m_model.connections()) {
        auto *item = new QListWidgetItem(drive, connection.name, m_list);
        item->setData(idRole, connection.id);
        item->setToolTip(connection.name);
    }
    // The new rows start unselected, so the model's selection is applied again.
    showSelection();
}

void ConnectionList::showSelection()
{
    // Signals are blocked here too, so showing the model's choice never echoes back into the
    // model.
    const QSignalBlocker quiet(m_list);
    const std::optional<QUuid> &selected = m_model.selectedID();
    m_list->clearSelection();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // With no selected ID every row stays cleared; otherwise each row whose ID matches is
        // selected.
        if (selected && item->data(idRole).toUuid() == *selected) {
            item->setSelected(true);
            // NoUpdate moves the current item to the selected row without changing the selection
            // just set.
            m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
    }
}

void ConnectionList::selectionEdited()
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    // Only the user's edits reach here. Single selection leaves at most one selected item, and
    // clearing the selection sets no ID.
    m_model.setSelectedID(selected.isEmpty() ? std::nullopt
                                             : std::optional<QUuid>(selected.first()->data(idRole).toUuid()));
}

void ConnectionList::showContextMenu(const QPoint &position)
{
    const QListWidgetItem *item = m_list->itemAt(position);
    // A right-click on empty space shows no menu.
    if (!item)
        return;
    const QUuid id = item->data(idRole).toUuid();
    const auto connection = std::find_if(m_model.connections().cbegin(), m_model.connections().cend(),
                                         [&](const ConnectionConfig &c) { return c.id == id; });
    // A row whose ID the model no longer holds shows no menu.
    if (connection == m_model.connections().cend())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("connectionMenu"));
    // The menu deletes itself once closed, so each right-click builds a new one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(QStringLiteral("Edit…"));
    edit->setObjectName(QStringLiteral("edit"));
    connect(edit, &QAction::triggered, this,
            [this, config = *connection] { openEditConnectionSheet(m_model, config, this); });
    QAction *remove = menu->addAction(QStringLiteral("Remove…"));
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QAction::triggered, this,
            [this, config = *connection] { confirmRemoveConnection(m_model, config, this); });
    // Reveal is offered only when the drive status reports a mount for this connection; it opens
    // that mount point as a local folder.
    if (const std::optional<DriveStatus::Mount> mounted = m_drive.mountOf(id)) {
        menu->addSeparator();
        QAction *reveal = menu->addAction(QStringLiteral("Reveal in file manager"));
        reveal->setObjectName(QStringLiteral("reveal"));
        connect(reveal, &QAction::triggered, this,
                [this, folder = mounted->mountPoint] { openExternally(QUrl::fromLocalFile(folder), this); });
    }
    // position is in viewport coordinates, so it is mapped to the screen before the menu pops up.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

} // namespace brisquel
