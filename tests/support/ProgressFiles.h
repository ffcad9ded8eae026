#pragma once

#include "core/upload/MultipartProgress.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace brisquel::test {

// A multipart upload's progress file as the uploader left it; nothing when it cannot be read.
std::optional<MultipartProgress> readProgressFile(const QString &path);
// Puts bytes in place as a progress file, whole or not at all, for a resume to find.
bool writeProgressFile(const QString &path, const QByteArray &data);

} // namespace brisquel::test
