#pragma once

#include <QString>
#include <Qt>
#include <array>

namespace brisquel {

// How the browser orders its entries; folders come first in every mode.
enum class BrowserSort { name, size, date, kind };

inline constexpr std::array<BrowserSort, 4> allBrowserSorts{BrowserSort::name, BrowserSort::size, BrowserSort::date,
                                                            BrowserSort::kind};

// The label in the sort picker.
inline QString label(BrowserSort sort)
{
    switch (sort) {
    case BrowserSort::name:
        return QStringLiteral("Name");
    case BrowserSort::size:
        return QStringLiteral("Size");
    case BrowserSort::date:
        return QStringLiteral("Date");
    case BrowserSort::kind:
        return QStringLiteral("Kind");
    }
    return QString();
}

// The direction each mode orders in unless the user turns it round: names and kinds A to Z,
// sizes largest and dates newest first.
inline Qt::SortOrder naturalOrder(BrowserSort sort)
{
    return sort == BrowserSort::size || sort == BrowserSort::date ? Qt::DescendingOrder : Qt::AscendingOrder;
}

} // namespace brisquel
