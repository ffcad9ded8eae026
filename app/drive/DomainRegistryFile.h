#pragma once

#include "app/drive/FileProviderService.h"

#include <QList>
#include <QString>

namespace brisquel {

// The on-disk form of the per-user domain registry, read by the extension that serves the
// domains: {"domains": [{"identifier": "...", "displayName": "..."}, ...]}.
namespace DomainRegistryFile {

// A missing or unreadable registry reads as empty.
QList<FileProviderService::Domain> read(const QString &path);
// Replaces the file atomically; throws FileProviderService::Error.
void write(const QString &path, const QList<FileProviderService::Domain> &domains);

} // namespace DomainRegistryFile
} // namespace brisquel
