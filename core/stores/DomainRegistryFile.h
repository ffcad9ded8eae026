#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace brisquel {

// A connection offered as a drive: the application registers it, brisquel-drive serves it.
struct RegisteredDomain {
    QString identifier; // the connection's UUID, upper case
    QString displayName; // empty when a request only names an existing domain
    bool operator==(const RegisteredDomain &) const = default;
};

// Sent on the session bus when a domain's contents may have changed: name(identifier).
namespace WorkingSetSignal {
constexpr const char *path = "/com/pelmorasket/brisquel/FileProvider";
constexpr const char *interface = "com.pelmorasket.brisquel.FileProvider";
constexpr const char *name = "WorkingSetChanged";
} // namespace WorkingSetSignal

// The on-disk form of the per-user domain registry, written by the application and followed by
// brisquel-drive: {"domains": [{"identifier": "...", "displayName": "..."}, ...]}.
namespace DomainRegistryFile {

// The per-user root that holds the registry: the XDG data directory + "/Brisquel/FileProvider".
QString standardRoot();
// The registry file under a root.
QString pathIn(const QString &root);

// A missing or unreadable registry reads as empty.
QList<RegisteredDomain> read(const QString &path);
// Replaces the file atomically; the reason when it could not.
std::optional<QString> write(const QString &path, const QList<RegisteredDomain> &domains);

} // namespace DomainRegistryFile
} // namespace brisquel
