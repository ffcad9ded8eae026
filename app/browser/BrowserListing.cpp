/*
 * Keeps every loaded entry of a folder listing in parallel containers: items, display names and
 * collation keys, all sharing one index per entry. m_shown is the filtered and sorted list of
 * those indexes, and each row is one position in it. setItems and appendItems extend the
 * containers through addEntries. filteredEntries and sortEntries then choose and order the
 * indexes. A later page is merged into m_shown by binary search, and persistent indexes are
 * carried across by entry index. Search and sort changes rebuild m_shown with one reset. An edit
 * only emits renameRequested.
 */
#include "app/browser/BrowserListing.h"

#include "app/browser/FolderPrefix.h"
#include "app/format/DisplayFormat.h"
#include "app/format/ItemPresentation.h"
#include "app/widgets/SystemIcon.h"

#include <algorithm>

namespace brisquel {

namespace {

// The C locale has no collation rules and would order "file10" before "file9"; natural order
// needs real ones.
QCollator naturalCollator(const QLocale &locale)
{
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setNumericMode(true);
    // Case-insensitive, so "Photo" and "photo" compare equal and keep their listing order under
    // the stable sort.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// m_collator is built from m_locale, which is declared before it and so is constructed first.
// Swapping the two fields would build the collator from an unconstructed locale.
BrowserListing::BrowserListing(QObject *parent) : QAbstractTableModel(parent), m_collator(naturalCollator(m_locale))
{
}

void BrowserListing::setItems(const QList<RemoteItem> &items)
{
    beginResetModel();
    m_items.clear();
    m_names.clear();
    m_keys.clear();
    addEntries(items);
    // A reset starts from entry 0, so every entry is filtered again.
    m_shown = filteredEntries(0);
    sortEntries(m_shown);
    endResetModel();
}

void BrowserListing::appendItems(const QList<RemoteItem> &items)
{
    // Entries at this index and after it are the new page.
    const qsizetype first = m_items.size();
    addEntries(items);
    std::vector<qsizetype> added = filteredEntries(first);
    if (added.empty())
        return;
    sortEntries(added);

    // added is sorted, so its front is its smallest entry. If even that does not sort before the
    // last shown row, the whole page belongs at the end, and plain row insertion suffices. An
    // entry that compares equal also goes at the end, which keeps the sort stable.
    if (m_shown.empty() || !lessThan(added.front(), m_shown.back())) {
        const int row = int(m_shown.size());
        beginInsertRows({}, row, row + int(added.size()) - 1);
        m_shown.insert(m_shown.end(), added.begin(), added.end());
        endInsertRows();
        return;
    }

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Rows are positions in m_shown, so each persistent index is first turned into its entry
    // index. That survives the merge, and the new row can be looked up afterwards.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<qsizetype> persistentEntries;
    persistentEntries.reserve(persistent.size());
    for (const QModelIndex &index : persistent)
        persistentEntries.push_back(m_shown.at(index.row()));

    // Each added entry goes after every shown entry that does not sort after it (those were listed
    // earlier, so the order stays stable). A binary search per added entry costs a page some
    // 17,000 comparisons in a folder of 100,000, where a merge would walk the whole folder.
    std::vector<qsizetype> merged;
    merged.reserve(m_shown.size() + added.size());
    const auto less = [this](qsizetype a, qsizetype b) { return lessThan(a, b); };
    // from only moves forward: added is sorted, so each search starts where the last insertion
    // ended, and shown entries are copied once.
    auto from = m_shown.cbegin();
    for (const qsizetype entry : added) {
        // upper_bound skips the shown entries that compare equal, so the new entry lands after
        // them.
        const auto at = std::upper_bound(from, m_shown.cend(), entry, less);
        merged.insert(merged.end(), from, at);
        merged.push_back(entry);
        from = at;
    }
    merged.insert(merged.end(), from, m_shown.cend());
    m_shown = std::move(merged);

    if (!persistent.isEmpty()) {
        // Merging only adds entries, so every remembered entry is still in m_shown and at() finds
        // it.
        std::unordered_map<qsizetype, int> rowOfEntry;
        for (int row = 0; row < int(m_shown.size()); ++row)
            rowOfEntry.emplace(m_shown[row], row);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i)
            moved.append(index(rowOfEntry.at(persistentEntries[i]), persistent[i].column()));
        changePersistentIndexList(persistent, moved);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void BrowserListing::setSearch(const QString &search)
{
    // Unchanged text returns early and costs no reset.
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

void BrowserListing::setSort(BrowserSort sort, bool reversed)
{
    if (sort == m_sort && reversed == m_reversed)
        return;
    m_sort = sort;
    m_reversed = reversed;
    rebuild();
}

Qt::SortOrder BrowserListing::sortOrder() const
{
    const Qt::SortOrder natural = naturalOrder(m_sort);
    if (!m_reversed)
        return natural;
    // Reversal flips the mode's own direction, for example size descending becomes ascending.
    return natural == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
}

int BrowserListing::columnOf(BrowserSort sort)
{
    switch (sort) {
    case BrowserSort::name:
        return NameColumn;
    case BrowserSort::size:
        return SizeColumn;
    case BrowserSort::date:
        return ModifiedColumn;
    case BrowserSort::kind:
        return KindColumn;
    }
    // Reached only for a value outside the four enumerators.
    return NameColumn;
}

std::optional<BrowserSort> BrowserListing::sortOf(int column)
{
    // FolderColumn matches no mode, so it gives nullopt.
    for (BrowserSort sort : allBrowserSorts) {
        if (columnOf(sort) == column)
            return sort;
    }
    return std::nullopt;
}

QModelIndex BrowserListing::indexOfKey(const QString &key) const
{
    // A linear scan over the shown rows; an entry hidden by the search gives an invalid index.
    for (int row = 0; row < int(m_shown.size()); ++row) {
        if (m_items.at(m_shown[row]).key == key)
            return index(row);
    }
    return {};
}

QString BrowserListing::untitledFolderName() const
{
    // Only folders count, and m_names shares its indexes with m_items.
    const auto taken = [this](const QString &name) {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i).isFolder && m_names[i] == name)
                return true;
        }
        return false;
    };
    QString candidate = QStringLiteral("untitled folder");
    // With "untitled folder" and "untitled folder 2" both taken, the loop tries 2, then 3, and
    // returns "untitled folder 3".
    for (int counter = 2; taken(candidate); ++counter)
        candidate = QStringLiteral("untitled folder ") + QString::number(counter);
    return candidate;
}

QModelIndex BrowserListing::index(int row, int column, const QModelIndex &parent) const
{
    return QAbstractTableModel::index(row, column, parent);
}

int BrowserListing::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_shown.size());
}

int BrowserListing::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BrowserListing::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (section) {
        case NameColumn:
            return QStringLiteral("Name");
        case SizeColumn:
            return QStringLiteral("Size");
        case ModifiedColumn:
            return QStringLiteral("Modified");
        case KindColumn:
            return QStringLiteral("Kind");
        case FolderColumn:
            return QStringLiteral("Folder");
        default:
            return {};
        }
    case Qt::InitialSortOrderRole:
        // Lets a header's first click sort a column in its mode's natural direction, such as Size
        // largest first.
        if (const std::optional<BrowserSort> sort = sortOf(section))
            return int(naturalOrder(*sort));
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::AlignVCenter
            | (section == SizeColumn || section == ModifiedColumn ? Qt::AlignTrailing : Qt::AlignLeading));
    default:
        return {};
    }
}

QVariant BrowserListing::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and indexes with a parent, so row is always within m_shown.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype entry = m_shown[index.row()];
    const RemoteItem &item = m_items.at(entry);
    switch (role) {
    case Qt::DisplayRole:
        return columnText(item, entry, index.column());
    case Qt::ToolTipRole:
        return item.key;
    case Qt::EditRole:
        return item.name();
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        return SystemIcon::icon(ItemPresentation::systemImage(item));
    case Qt::TextAlignmentRole:
        // Cells reuse their column header's alignment.
        return headerData(index.column(), Qt::Horizontal, role);
    case KeyRole:
        return item.key;
    case IsFolderRole:
        return item.isFolder;
    case SizeTextRole:
        return columnText(item, entry, SizeColumn);
    case DateTextRole:
        return columnText(item, entry, ModifiedColumn);
    case KindRole:
        return columnText(item, entry, KindColumn);
    case SystemImageRole:
        return ItemPresentation::systemImage(item);
    default:
        return {};
    }
}

QVariant BrowserListing::columnText(const RemoteItem &item, qsizetype entry, int column) const
{
    switch (column) {
    case NameColumn:
        return ItemPresentation::displayName(m_names[entry]);
    case SizeColumn:
        return item.isFolder ? QString() : DisplayFormat::byteCount(item.size, m_locale);
    case ModifiedColumn:
        return item.modified ? DisplayFormat::shortDate(*item.modified, m_locale) : QString();
    case KindColumn:
        return ItemPresentation::kind(item);
    case FolderColumn: {
        // Where a search hit lives, from the bucket's root.
        const QString parent = FolderPrefix::parent(item.key);
        // chopped(1) drops the last character of the parent prefix before it is shown. A key at
        // the root has an empty parent and shows as "/".
        return parent.isEmpty() ? QStringLiteral("/") : ItemPresentation::displayName(parent.chopped(1));
    }
    default:
        return {};
    }
}

bool BrowserListing::passesFilter(qsizetype entry) const
{
    // Matches anywhere in the name, ignoring case. An empty search passes every entry.
    return m_search.isEmpty() || m_names[entry].contains(m_search, Qt::CaseInsensitive);
}

bool BrowserListing::lessThan(qsizetype a, qsizetype b) const
{
    const bool folderA = m_items.at(a).isFolder;
    if (folderA != m_items.at(b).isFolder)
        return folderA;
    // Reversal swaps the arguments instead of negating the result, so equal entries still compare
    // false both ways and keep their order.
    return m_reversed ? modeLessThan(b, a) : modeLessThan(a, b);
}

bool BrowserListing::modeLessThan(qsizetype a, qsizetype b) const
{
    const RemoteItem &left = m_items.at(a);
    const RemoteItem &right = m_items.at(b);
    switch (m_sort) {
    case BrowserSort::name:
        return m_keys[a].name.compare(m_keys[b].name) < 0;
    case BrowserSort::size:
        // Larger first, matching the mode's descending natural order.
        return left.size > right.size;
    case BrowserSort::date:
        // Dated entries come before undated ones, and newer dates before older. Two undated
        // entries compare equal.
        if (!right.modified)
            return left.modified.has_value();
        return left.modified && *left.modified > *right.modified;
    case BrowserSort::kind:
        return m_keys[a].kind.compare(m_keys[b].kind) < 0;
    }
    return false;
}

void BrowserListing::sortEntries(std::vector<qsizetype> &entries) const
{
    // Stable, so equal entries stay in the order the listing gave them.
    std::stable_sort(entries.begin(), entries.end(), [this](qsizetype a, qsizetype b) { return lessThan(a, b); });
}

std::vector<qsizetype> BrowserListing::filteredEntries(qsizetype from) const
{
    std::vector<qsizetype> entries;
    // Reserves room for the worst case, where every entry from from onward passes.
    entries.reserve(m_items.size() - from);
    for (qsizetype entry = from; entry < m_items.size(); ++entry) {
        if (passesFilter(entry))
            entries.push_back(entry);
    }
    return entries;
}

void BrowserListing::addEntries(const QList<RemoteItem> &items)
{
    // No reserve() to the exact size here: growing page by page must stay geometric.
    m_items.append(items);
    for (const RemoteItem &item : items) {
        QString name = item.name();
        const QString kind = ItemPresentation::kind(item);
        // Collation keys are cached per distinct kind text, because many entries share a kind and
        // each key is computed once.
        auto kindKey = m_kindKeys.find(kind);
        if (kindKey == m_kindKeys.end())
            kindKey = m_kindKeys.emplace(kind, m_collator.sortKey(kind)).first;
        // m_keys and m_names are appended in the same order as the page, so index i lines up with
        // m_items.
        m_keys.push_back({m_collator.sortKey(name), kindKey->second});
        m_names.push_back(std::move(name));
    }
}

void BrowserListing::rebuild()
{
    // Keeps the entries and re-derives only m_shown.
    beginResetModel();
    m_shown = filteredEntries(0);
    sortEntries(m_shown);
    endResetModel();
}

Qt::ItemFlags BrowserListing::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the name column is editable.
    return index.isValid() && index.column() == NameColumn ? flags | Qt::ItemIsEditable : flags;
}

bool BrowserListing::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole && checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        Q_EMIT renameRequested(itemAt(index.row()), value.toString());
    return false;
}

} // namespace brisquel
