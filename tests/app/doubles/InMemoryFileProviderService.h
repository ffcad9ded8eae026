#pragma once

#include "app/drive/FileProviderService.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace brisquel {

// A file-provider service kept in memory. It records every request; a test sets which
// domains hold unsynced changes (and where the service would put them) and when it refuses.
class InMemoryFileProviderService : public FileProviderService {
public:
    struct Removal {
        Domain domain;
        RemovalMode mode;
        bool operator==(const Removal &) const = default;
    };

    QList<Domain> registered;
    QHash<QString, QString> preservedLocation; // identifier -> where its unsynced changes go
    std::optional<QString> refuseAdd; // the description of the error addDomain throws
    bool refuseListing = false;

    QList<Removal> removals;
    QList<QString> signalled; // identifiers, in order

    QCoro::Task<void> addDomain(Domain domain) override;
    QCoro::Task<std::optional<QString>> removeDomain(Domain domain, RemovalMode mode) override;
    QCoro::Task<bool> hasManager(Domain domain) override;
    QCoro::Task<void> signalWorkingSet(Domain domain) override;
    QCoro::Task<QList<Domain>> domains() override;

    QStringList registeredIdentifiers() const;
};

} // namespace brisquel
