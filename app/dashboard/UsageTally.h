#pragma once

#include "core/records/RemoteItem.h"

#include <QHash>
#include <QList>
#include <QString>

namespace brisquel {

// Bytes held under one kind label ("PDF", "File" …).
struct KindTotal {
    QString kind;
    qint64 bytes = 0;

    bool operator==(const KindTotal &) const = default;
};

// Running figures of a bucket scan: objects, bytes and bytes per kind. Takes a listing page
// at a time and keeps only the sums, so a bucket of any size costs a few bytes per kind.
class UsageTally {
public:
    // Folder entries are neither counted nor sized.
    void add(const QList<RemoteItem> &page);

    qint64 count() const { return m_count; }
    qint64 bytes() const { return m_bytes; }
    // Largest first; equal totals by kind label.
    QList<KindTotal> byKind() const;

private:
    qint64 m_count = 0;
    qint64 m_bytes = 0;
    QHash<QString, qint64> m_kinds;
};

} // namespace brisquel
