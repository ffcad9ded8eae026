/*
 * Keeps the fake service's state in public lists that tests set and read directly. addDomain
 * replaces any entry with the same identifier, and removeDomain logs each request. domains and
 * registeredIdentifiers both read the same registered list.
 */
#include "tests/app/doubles/InMemoryFileProviderService.h"

namespace brisquel {

QCoro::Task<void> InMemoryFileProviderService::addDomain(Domain domain)
{
    if (refuseAdd)
        throw Error(*refuseAdd);
    registered.removeIf([&](const Domain &d) { return d.identifier == domain.identifier; });
    registered.append(domain);
    co_return;
}

QCoro::Task<std::optional<QString>> InMemoryFileProviderService::removeDomain(Domain domain, RemovalMode mode)
{
    // This is logged before the lookup, so a removal of an unknown domain still appears in
    // removals even though it throws.
    removals.append({domain, mode});
    if (registered.removeIf([&](const Domain &d) { return d.identifier == domain.identifier; }) == 0)
        throw Error("No such domain.");
    // Only the preserving mode returns a location. take drops it, so a later preserving removal
    // returns nullopt unless the test sets it again.
    if (mode == RemovalMode::preserveDirtyUserData && preservedLocation.contains(domain.identifier))
        co_return preservedLocation.take(domain.identifier);
    co_return std::nullopt;
}

QCoro::Task<bool> InMemoryFileProviderService::hasManager(Domain domain)
{
    co_return registeredIdentifiers().contains(domain.identifier);
}

QCoro::Task<void> InMemoryFileProviderService::signalWorkingSet(Domain domain)
{
    signalled.append(domain.identifier);
    co_return;
}

QCoro::Task<QList<FileProviderService::Domain>> InMemoryFileProviderService::domains()
{
    if (refuseListing)
        throw Error("The service is not running.");
    co_return QList(registered); // QCoro 0.8 moves from an lvalue given to co_return
}

QStringList InMemoryFileProviderService::registeredIdentifiers() const
{
    QStringList identifiers;
    for (const Domain &domain : registered)
        identifiers.append(domain.identifier);
    return identifiers;
}

} // namespace brisquel
