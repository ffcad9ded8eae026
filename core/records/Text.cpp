#include "core/records/Text.h"

#include <QTextBoundaryFinder>

namespace brisquel {

// QChar::isSpace is the Unicode white-space set: categories Zs, Zl, Zp plus
// tab, LF, VT, FF, CR and NEL, which is exactly what has to go.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace brisquel
