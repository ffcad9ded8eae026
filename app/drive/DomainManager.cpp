/*
 * Turns connection settings into coroutine calls on the file-provider service whose tasks are not
 * kept. Each helper holds a shared_ptr to the service and catches its Error: adding prints it,
 * removing drops it, and a removal that preserved changes reveals that folder. startSignalTimer
 * keeps one loop task together with its CancelToken. The loop sleeps on the platform clock, reads
 * the registered domains and signals each of them.
 */
#include "app/drive/DomainManager.h"

#include "app/drive/DesktopFileProviderService.h"
#include "app/drive/DriveLauncher.h"
#include "app/drive/RevealInFileManager.h"
#include "core/records/UuidText.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <cstdio>

namespace brisquel {

namespace {

using Domain = FileProviderService::Domain;

// The shared_ptr is taken by value, so the service stays alive across the await.
QCoro::Task<void> registerDomain(std::shared_ptr<FileProviderService> service, Domain domain)
{
    try {
        co_await service->addDomain(domain);
    } catch (const FileProviderService::Error &error) {
        std::printf("add domain failed: %s\n", error.description().toUtf8().constData());
        // Flushed so the line shows at once even when stdout is a pipe or file.
        std::fflush(stdout);
    }
}

QCoro::Task<void> unregisterDomain(std::shared_ptr<FileProviderService> service, Domain domain,
                                   std::function<void(const QString &)> reveal)
{
    std::optional<QString> preserved;
    try {
        preserved = co_await service->removeDomain(domain, FileProviderService::RemovalMode::preserveDirtyUserData);
    } catch (const FileProviderService::Error &) {
        co_return; // a domain that was never registered, most often
    }
    // Reveals only when unsynced changes were actually moved aside.
    if (preserved)
        reveal(*preserved);
}

QCoro::Task<void> signalDomain(std::shared_ptr<FileProviderService> service, Domain domain)
{
    try {
        // Only a registered domain is signalled; any service failure is dropped.
        if (co_await service->hasManager(domain))
            co_await service->signalWorkingSet(domain);
    } catch (const FileProviderService::Error &) {
    }
}

} // namespace

DomainManager::Platform DomainManager::desktopPlatform()
{
    // After each registry change, on the worker thread, the launcher starts the drive and writes
    // its autostart entry, or removes the entry when no domain is left.
    return {
        std::make_shared<DesktopFileProviderService>(
            DesktopFileProviderService::standardRoot(), QDBusConnection::sessionBus(),
            [](const QList<Domain> &registered) { DriveLauncher::follow(registered, DriveLauncher::executable()); }),
        [](const QString &path) { revealInFileManager(path); },
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        std::make_shared<ContinuousClock>(),
    };
}

DomainManager::DomainManager(Platform platform, QObject *parent) : QObject(parent), m_platform(std::move(platform))
{
}

DomainManager::~DomainManager()
{
    // Ends the loop at its next check; the loop's own copy of the platform keeps the service alive
    // until then.
    if (m_timer)
        m_timer->cancel.cancel();
}

void DomainManager::sync(const QList<ConnectionConfig> &connections)
{
    for (const ConnectionConfig &connection : connections) {
        // Disabled connections go through remove, which fails quietly when the domain was never
        // registered.
        if (connection.driveEnabled)
            add(connection);
        else
            remove(connection.id);
    }
}

void DomainManager::add(const ConnectionConfig &config)
{
    registerDomain(m_platform.service, {uuidText(config.id), config.name});
}

void DomainManager::remove(const QUuid &id)
{
    // Removal matches by identifier only, so the display name is left empty.
    unregisterDomain(m_platform.service, {uuidText(id), QString()}, m_platform.reveal);
}

void DomainManager::signal(const QUuid &id)
{
    signalDomain(m_platform.service, {uuidText(id), QString()});
}

void DomainManager::startSignalTimer()
{
    if (m_timer)
        m_timer->cancel.cancel();
    // A fresh token per loop, so cancelling the replaced loop leaves the new one running.
    CancelToken cancel;
    m_timer.emplace(Timer{cancel, signalLoop(m_platform, cancel)});
}

QCoro::Task<void> DomainManager::signalLoop(Platform platform, CancelToken cancel)
{
    while (!cancel.isCancelled()) {
        // Chosen anew on each pass; an application that goes to the background waits 300 s on its
        // next pass.
        const auto interval = platform.isApplicationActive() ? activeInterval : backgroundInterval;
        co_await platform.clock->sleep(interval, cancel);
        // A cancelled wait still finishes its pass; the loop ends at the next check.
        QList<Domain> domains;
        try {
            // A failed read leaves the list empty, so that pass signals nothing and the loop goes
            // on.
            domains = co_await platform.service->domains();
        } catch (const FileProviderService::Error &) {
        }
        for (const Domain &domain : domains)
            co_await signalDomain(platform.service, domain);
    }
}

} // namespace brisquel
