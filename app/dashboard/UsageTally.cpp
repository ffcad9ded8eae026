#include "app/dashboard/UsageTally.h"

#include "app/format/ItemPresentation.h"

#include <algorithm>

namespace brisquel {

void UsageTally::add(const QList<RemoteItem> &page)
{
    for (const RemoteItem &item : page) {
        if (item.isFolder)
            continue;
        ++m_count;
        m_bytes += item.size;
        m_kinds[ItemPresentation::kind(item)] += item.size;
    }
}

QList<KindTotal> UsageTally::byKind() const
{
    QList<KindTotal> totals;
    totals.reserve(m_kinds.size());
    for (auto it = m_kinds.cbegin(); it != m_kinds.cend(); ++it)
        totals.append({it.key(), it.value()});
    // Equal totals go by name, so the bars keep their places from one scan to the next.
    std::sort(totals.begin(), totals.end(), [](const KindTotal &a, const KindTotal &b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.kind < b.kind;
    });
    return totals;
}

} // namespace brisquel
