/*
 * Reads and writes the per-user domain registry as JSON, with standardRoot and pathIn giving where
 * it lives. read drops entries without an identifier and turns a missing or malformed file into an
 * empty list. write rebuilds the whole file from the given list through QSaveFile, so a reader
 * sees either the old contents or the new ones.
 */
#include "core/stores/DomainRegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace brisquel::DomainRegistryFile {

using namespace Qt::StringLiterals;

QString standardRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Brisquel/FileProvider"_s;
}

QString pathIn(const QString &root)
{
    return root + u"/domains.json"_s;
}

QList<RegisteredDomain> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unparsable file gives a null document whose object is empty, so the array comes out empty
    // and the registry reads as having no domains.
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(u"domains"_s).toArray();
    QList<RegisteredDomain> domains;
    for (const QJsonValue &entry : entries) {
        const QString identifier = entry.toObject().value(u"identifier"_s).toString();
        // Entries that are not objects or lack an identifier are skipped; a missing displayName
        // reads as an empty string.
        if (!identifier.isEmpty())
            domains.append({identifier, entry.toObject().value(u"displayName"_s).toString()});
    }
    return domains;
}

std::optional<QString> write(const QString &path, const QList<RegisteredDomain> &domains)
{
    QJsonArray entries;
    for (const RegisteredDomain &domain : domains)
        entries.append(QJsonObject{{u"identifier"_s, domain.identifier}, {u"displayName"_s, domain.displayName}});

    // Creates the root on first use; if this fails, open fails below and the reason is reported
    // from there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Short-circuits, so commit runs only after open and write succeed; an uncommitted QSaveFile
    // leaves the previous registry in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(QJsonObject{{u"domains"_s, entries}}).toJson()) < 0
        || !file.commit())
        return QStringLiteral("Could not write the domain registry %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return std::nullopt;
}

} // namespace brisquel::DomainRegistryFile
