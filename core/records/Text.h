#pragma once

#include <QString>

namespace brisquel {

// Leading and trailing Unicode white space and line breaks removed.
QString trimmed(const QString &text);

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString &text);

} // namespace brisquel
