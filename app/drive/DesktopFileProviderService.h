#pragma once

#include "app/drive/FileProviderService.h"

#include <QDBusConnection>
#include <QThreadPool>
#include <functional>

namespace brisquel {

// The file-provider service on a Linux desktop. Domains are kept in a per-user registry
// (DomainRegistryFile) under root; the extension serving a domain keeps its files under
// root/domains/<identifier>/ and the local changes it has not uploaded yet under
// root/domains/<identifier>/unsynced/. Working-set signals go out on the session bus as
// WorkingSetChanged(identifier) of dbusInterface at dbusPath.
// Registry reads and writes run one at a time on a worker thread.
class DesktopFileProviderService : public FileProviderService {
public:
    static constexpr const char *dbusPath = WorkingSetSignal::path;
    static constexpr const char *dbusInterface = WorkingSetSignal::interface;
    static constexpr const char *workingSetSignal = WorkingSetSignal::name;

    // The per-user root: the XDG data directory + "/Brisquel/FileProvider".
    static QString standardRoot();

    // registryWritten runs on the worker thread after each change, with the domains now registered.
    DesktopFileProviderService(QString root, QDBusConnection bus,
                               std::function<void(const QList<Domain> &)> registryWritten = {});
    ~DesktopFileProviderService() override;

    QString registryFile() const;
    QString domainDirectory(const QString &identifier) const;
    QString unsyncedDirectory(const QString &identifier) const;
    QString preservedRoot() const;

    QCoro::Task<void> addDomain(Domain domain) override;
    QCoro::Task<std::optional<QString>> removeDomain(Domain domain, RemovalMode mode) override;
    QCoro::Task<bool> hasManager(Domain domain) override;
    QCoro::Task<void> signalWorkingSet(Domain domain) override;
    QCoro::Task<QList<Domain>> domains() override;

private:
    std::optional<QString> unregister(const QString &identifier, RemovalMode mode) const;
    QString preserveUnsynced(const QString &identifier) const;

    void write(const QList<Domain> &domains) const;

    QString m_root;
    QDBusConnection m_bus;
    std::function<void(const QList<Domain> &)> m_registryWritten;
    QThreadPool m_worker;
};

} // namespace brisquel
