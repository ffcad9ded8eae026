/*
 * Reads and writes the registry JSON. Reading is lenient: what it cannot use reads as no entries.
 * Writing builds the whole document and replaces the file through QSaveFile.
 */
#include "app/drive/DomainRegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace brisquel::DomainRegistryFile {

using namespace Qt::StringLiterals;

QList<FileProviderService::Domain> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Invalid JSON, a top level that is not an object, or a missing "domains" key all end up as an
    // empty array.
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(u"domains"_s).toArray();
    QList<FileProviderService::Domain> domains;
    for (const QJsonValue &entry : entries) {
        const QString identifier = entry.toObject().value(u"identifier"_s).toString();
        // Entries without an identifier are skipped; a missing displayName becomes an empty
        // string.
        if (!identifier.isEmpty())
            domains.append({identifier, entry.toObject().value(u"displayName"_s).toString()});
    }
    return domains;
}

void write(const QString &path, const QList<FileProviderService::Domain> &domains)
{
    QJsonArray entries;
    for (const FileProviderService::Domain &domain : domains)
        entries.append(QJsonObject{{u"identifier"_s, domain.identifier}, {u"displayName"_s, domain.displayName}});

    // The parent folder may not exist yet on a first write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it only on commit, so a failure leaves the
    // old registry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(QJsonObject{{u"domains"_s, entries}}).toJson()) < 0
        || !file.commit())
        throw FileProviderService::Error(QStringLiteral("Could not write the domain registry %1: %2")
                                             .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace brisquel::DomainRegistryFile
