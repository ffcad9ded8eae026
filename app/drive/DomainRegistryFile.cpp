#include "app/drive/DomainRegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace brisquel::DomainRegistryFile {

QList<FileProviderService::Domain> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value("domains").toArray();
    QList<FileProviderService::Domain> domains;
    for (const QJsonValue &entry : entries) {
        const QString identifier = entry.toObject().value("identifier").toString();
        if (!identifier.isEmpty())
            domains.append({identifier, entry.toObject().value("displayName").toString()});
    }
    return domains;
}

void write(const QString &path, const QList<FileProviderService::Domain> &domains)
{
    QJsonArray entries;
    for (const FileProviderService::Domain &domain : domains)
        entries.append(QJsonObject{{"identifier", domain.identifier}, {"displayName", domain.displayName}});

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(QJsonObject{{"domains", entries}}).toJson()) < 0 || !file.commit())
        throw FileProviderService::Error(QStringLiteral("Could not write the domain registry %1: %2")
                                             .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace brisquel::DomainRegistryFile
