#pragma once

#include "app/browser/BrowserSort.h"
#include "core/records/RemoteItem.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brisquel {

// The entries of one folder listing as the browser shows them: filtered by the search text
// and ordered by the sort mode, folders first, one row per shown entry. The list shows its
// columns; the grid views its first. The item roles answer in every column.
//
// Contract:
// - setItems() replaces every entry (the first page of a listing): one model reset.
// - appendItems() adds a later page. When every new row sorts after the rows shown it emits
//   rowsAboutToBeInserted/rowsInserted at the end; otherwise layoutAboutToBeChanged, the
//   persistent indexes are moved to their entries' new rows, then layoutChanged. No other
//   signal, and nothing when no new entry passes the filter.
// - setSearch() and setSort() re-filter or re-order everything: one model reset, only when the
//   value changes.
// Sorting is stable: entries that compare equal keep their listing order. Names compare in
// natural order (case-insensitive, digit runs by value) through precomputed collation keys,
// so a page costs a merge, not a new sort of the whole folder.
class BrowserListing : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        IsFolderRole,
        SizeTextRole, // empty for folders
        DateTextRole, // empty without a modification date
        KindRole,
        SystemImageRole,
    };

    enum Column { NameColumn, SizeColumn, ModifiedColumn, KindColumn, FolderColumn, ColumnCount };

    explicit BrowserListing(QObject *parent = nullptr);

    // Entries in the order the listing gave them.
    const QList<RemoteItem> &items() const { return m_items; }
    void setItems(const QList<RemoteItem> &items);
    void appendItems(const QList<RemoteItem> &items);

    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    BrowserSort sort() const { return m_sort; }
    bool isReversed() const { return m_reversed; }
    // Reversed turns the mode's own direction round; folders stay first either way.
    void setSort(BrowserSort sort, bool reversed = false);
    Qt::SortOrder sortOrder() const;
    // The column that shows what a mode sorts by, and the mode of a column (none for the folder).
    static int columnOf(BrowserSort sort);
    static std::optional<BrowserSort> sortOf(int column);

    const RemoteItem &itemAt(int row) const { return m_items.at(m_shown.at(row)); }
    QModelIndex indexOfKey(const QString &key) const;

    // "untitled folder", else "untitled folder N" with the smallest N from 2 that no loaded
    // folder is named yet.
    QString untitledFolderName() const;

    QModelIndex index(int row, int column = NameColumn, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Names are edited in place; an edit asks for the rename, and the entry changes only when
    // the folder is listed again after it.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void renameRequested(const brisquel::RemoteItem &item, const QString &name);

private:
    struct SortKeys {
        QCollatorSortKey name;
        QCollatorSortKey kind;
    };

    bool passesFilter(qsizetype entry) const;
    bool lessThan(qsizetype a, qsizetype b) const;
    bool modeLessThan(qsizetype a, qsizetype b) const;
    QVariant columnText(const RemoteItem &item, qsizetype entry, int column) const;
    void sortEntries(std::vector<qsizetype> &entries) const;
    std::vector<qsizetype> filteredEntries(qsizetype from) const;
    void addEntries(const QList<RemoteItem> &items);
    void rebuild();

    QLocale m_locale;
    QCollator m_collator;
    QList<RemoteItem> m_items;
    std::vector<QString> m_names;
    std::vector<SortKeys> m_keys;
    std::unordered_map<QString, QCollatorSortKey> m_kindKeys;
    std::vector<qsizetype> m_shown; // indexes into m_items, in display order
    QString m_search;
    BrowserSort m_sort = BrowserSort::name;
    bool m_reversed = false;
};

} // namespace brisquel
