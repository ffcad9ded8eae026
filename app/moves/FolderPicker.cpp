/*
 * Builds the bucket's folders as a tree for the Move to… dialog, listing lazily: expanding an item
 * lists its direct subfolders with the client and adds them as children. In custom data roles each
 * item stores its key, whether it was listed, and whether it may be chosen. mayChoose sets the
 * last when the item is added, and chosenFolder reads it both to enable Move Here and to give the
 * key emitted by folderChosen. The root carries the empty key and is expanded at once, which
 * starts the first listing.
 */
#include "app/moves/FolderPicker.h"

#include "app/format/ErrorText.h"
#include "app/format/ItemPresentation.h"
#include "app/widgets/SystemIcon.h"
#include "core/move/MoveRules.h"
#include "core/s3/S3Client.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace brisquel {

namespace {
// Roles for the folder key, the already-listed mark and the choosable mark, placed from
// Qt::UserRole upward.
constexpr int keyRole = Qt::UserRole;
constexpr int listedRole = Qt::UserRole + 1;
constexpr int choosableRole = Qt::UserRole + 2;
} // namespace

FolderPicker::FolderPicker(std::shared_ptr<S3Client> client, const QString &bucket, QStringList sources,
                           QWidget *parent)
    : QDialog(parent), m_client(std::move(client)), m_sources(std::move(sources)), m_tree(new QTreeWidget),
      m_confirm(new QPushButton(QStringLiteral("Move Here")))
{
    setObjectName(QStringLiteral("moveToDialog"));
    setWindowTitle(QStringLiteral("Move To"));
    resize(420, 460);

    auto *prompt = new QLabel(
        m_sources.size() == 1
            ? QStringLiteral("Move “%1” to:").arg(ItemPresentation::displayName(MoveRules::nameOf(m_sources.first())))
            : QStringLiteral("Move %1 items to:").arg(m_sources.size()));
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);

    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setAccessibleName(QStringLiteral("Folders"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->header()->setStretchLastSection(true);
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) { expand(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &FolderPicker::updateButton);
    // Activating an item confirms only when that item may be chosen.
    connect(m_tree, &QTreeWidget::itemActivated, this, [this] {
        if (m_confirm->isEnabled())
            m_confirm->click();
    });

    m_confirm->setObjectName(QStringLiteral("confirmMoveTo"));
    m_confirm->setDefault(true);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(m_confirm, QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelMoveTo"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // An unchoosable selection does nothing and keeps the dialog open; accept comes before the
        // signal, so the dialog is hidden when the move starts.
        if (const std::optional<QString> folder = chosenFolder()) {
            accept();
            Q_EMIT folderChosen(*folder);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);

    QTreeWidgetItem *root = addFolder(nullptr, QString(), bucket);
    m_tree->setCurrentItem(root);
    // Expanding the root fires itemExpanded, which lists the bucket's top-level folders.
    root->setExpanded(true);
    updateButton();
}

QTreeWidgetItem *FolderPicker::addFolder(QTreeWidgetItem *parent, const QString &key, const QString &name)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, ItemPresentation::displayName(name));
    item->setIcon(0, SystemIcon::icon(QStringLiteral("folder")));
    item->setData(0, keyRole, key);
    // Every folder shows an expander until a listing finds it empty, since before that it is not
    // known whether it has subfolders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Shown greyed but not disabled: a disabled item would disable the folders inside it too.
    const bool choosable = mayChoose(key);
    item->setData(0, choosableRole, choosable);
    if (!choosable)
        item->setForeground(0, m_tree->palette().brush(QPalette::Disabled, QPalette::Text));
    return item;
}

// A folder being moved, or one inside it, cannot take it; nor the folder it already is in.
bool FolderPicker::mayChoose(const QString &key) const
{
    for (const QString &source : m_sources) {
        // Refuses a folder source and every key under it by prefix, and also the folder any source
        // is in. With source "a/b/", the keys "a/b/" and "a/b/c/" are refused, and so is the key
        // folderOf gives for it.
        if ((source.endsWith(QLatin1Char('/')) && key.startsWith(source)) || MoveRules::folderOf(source) == key)
            return false;
    }
    return true;
}

std::optional<QString> FolderPicker::chosenFolder() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || !item->data(0, choosableRole).toBool())
        return std::nullopt;
    return item->data(0, keyRole).toString();
}

QCoro::Task<void> FolderPicker::expand(QTreeWidgetItem *item)
{
    if (item->data(0, listedRole).toBool())
        co_return;
    // The item is marked before the listing starts, so expanding it again while the listing runs
    // does not list twice; a failed listing stays marked and is not retried.
    item->setData(0, listedRole, true);
    const QPointer<FolderPicker> self(this);
    // A local copy of the client keeps it alive for the whole listing, even if the dialog goes
    // away.
    const std::shared_ptr<S3Client> client = m_client;
    const QString prefix = item->data(0, keyRole).toString();
    QStringList folders;
    QString failure;
    try {
        std::optional<QString> next;
        do {
            // The "/" delimiter returns only direct children; pages of up to 1000 are fetched
            // until the service gives no next token.
            const S3XML::ListPage page = co_await client->list(prefix, QStringLiteral("/"), next, 1000);
            for (const RemoteItem &found : page.items) {
                if (found.isFolder)
                    folders.append(found.key);
            }
            next = page.next;
        } while (next);
    } catch (const std::exception &error) {
        // On failure, the folders from pages already read are kept and still added below the
        // message.
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    // The item may have gone with the tree; find it again by its key.
    QTreeWidgetItem *parent = nullptr;
    // Keys are unique within the tree, the root holding the empty one, so the first match is the
    // item.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, keyRole).toString() == prefix) {
            parent = *it;
            break;
        }
    }
    if (!parent)
        co_return;
    if (!failure.isEmpty()) {
        auto *problem = new QTreeWidgetItem(parent, {QStringLiteral("Could not list: ") + failure});
        // NoItemFlags makes the message row unselectable, so it can never be chosen.
        problem->setFlags(Qt::NoItemFlags);
    }
    for (const QString &folder : std::as_const(folders))
        addFolder(parent, folder, MoveRules::nameOf(folder));
    if (folders.isEmpty() && failure.isEmpty())
        parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void FolderPicker::updateButton()
{
    m_confirm->setEnabled(chosenFolder().has_value());
}

} // namespace brisquel
