#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace brisquel {

// The canonical written form of an identifier: upper case, 8-4-4-4-12, no braces.
QString uuidText(const QUuid &id);

// Reads only that 36-character form (either case); anything else is not an identifier.
std::optional<QUuid> uuidFromText(const QString &text);

} // namespace brisquel
