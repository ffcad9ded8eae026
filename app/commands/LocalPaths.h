#pragma once

#include <QString>
#include <functional>

namespace brisquel::LocalPaths {

// Where an object goes below base: each "/"-separated segment of the relative key made a
// plain file name (PreviewFile::safeFileName), so no key leads outside base, whatever its
// ".", ".." or empty segments.
QString below(const QString &base, const QString &relativeKey);

// The first of "name (1).ext", "name (2).ext" … beside path that is not taken; a ".tar"
// before the extension stays with it ("backup (1).tar.gz").
QString keepBoth(const QString &path, const std::function<bool(const QString &)> &taken);

} // namespace brisquel::LocalPaths
