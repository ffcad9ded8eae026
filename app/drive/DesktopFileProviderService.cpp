/*
 * Keeps the domain registry and the domain folders under one root. addDomain, removeDomain and
 * domains each hand a lambda to a pool with one thread, so registry reads and rewrites run in the
 * order asked and never overlap. WorkerOutcome carries the worker's result or exception back to
 * the awaiting coroutine, and take() either returns it or rethrows. Removal can first move the
 * unsynced folder into a stamped folder under preserved, then rewrites the registry and deletes
 * the domain folder. Working-set signals go straight out on the bus without the worker.
 */
#include "app/drive/DesktopFileProviderService.h"

#include "core/records/UuidText.h"
#include "core/stores/DomainRegistryFile.h"

#include <QCoroFuture>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QtConcurrent>

namespace brisquel {

using namespace Qt::StringLiterals;

namespace {

// Exactly one of value and error is set by onWorker.
template <typename Result> struct WorkerOutcome {
    std::optional<Result> value;
    std::exception_ptr error;

    // Moves the value out, so each outcome is taken once.
    Result take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Runs work on the pool; the outcome carries its result, or its exception back to the main thread.
// Callers keep the lambda and the future in named variables: GCC 12 destroys a temporary lambda
// inside a co_await expression twice.
template <typename Work> QFuture<WorkerOutcome<std::invoke_result_t<Work>>> onWorker(QThreadPool *pool, Work work)
{
    return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        WorkerOutcome<std::invoke_result_t<Work>> outcome;
        // Every exception is caught here, so none leaves the pool thread; take() rethrows it
        // later.
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// Identifiers become folder names, so only canonical UUIDs are accepted.
void checkIdentifier(const QString &identifier)
{
    if (!uuidFromText(identifier))
        throw FileProviderService::Error(QStringLiteral("\"%1\" is not a domain identifier.").arg(identifier));
}

} // namespace

QString DesktopFileProviderService::standardRoot()
{
    return DomainRegistryFile::standardRoot();
}

DesktopFileProviderService::DesktopFileProviderService(QString root, QDBusConnection bus,
                                                       std::function<void(const QList<Domain> &)> registryWritten)
    : m_root(std::move(root)), m_bus(std::move(bus)), m_registryWritten(std::move(registryWritten))
{
    m_worker.setMaxThreadCount(1); // one registry change at a time, in the order asked
}

DesktopFileProviderService::~DesktopFileProviderService()
{
    // Queued lambdas capture this, so the destructor waits until they have run.
    m_worker.waitForDone();
}

QString DesktopFileProviderService::registryFile() const
{
    return DomainRegistryFile::pathIn(m_root);
}

QString DesktopFileProviderService::domainDirectory(const QString &identifier) const
{
    // Example: with root "/r" and identifier <id>, gives "/r/domains/<id>".
    return m_root + u"/domains/"_s + identifier;
}

QString DesktopFileProviderService::unsyncedDirectory(const QString &identifier) const
{
    return domainDirectory(identifier) + u"/unsynced"_s;
}

QString DesktopFileProviderService::preservedRoot() const
{
    return m_root + u"/preserved"_s;
}

void DesktopFileProviderService::write(const QList<Domain> &domains) const
{
    if (const std::optional<QString> failure = DomainRegistryFile::write(registryFile(), domains))
        throw Error(*failure);
    // The callback runs only after a successful write, on whatever thread called write, which is
    // the worker.
    if (m_registryWritten)
        m_registryWritten(domains);
}

QCoro::Task<void> DesktopFileProviderService::addDomain(Domain domain)
{
    checkIdentifier(domain.identifier);
    // An existing entry keeps its place and only takes the new display name, so adding the same
    // identifier twice renames instead of duplicating.
    const auto work = [this, domain] {
        QList<Domain> domains = DomainRegistryFile::read(registryFile());
        const auto existing = std::find_if(domains.begin(), domains.end(),
                                           [&](const Domain &d) { return d.identifier == domain.identifier; });
        if (existing != domains.end())
            existing->displayName = domain.displayName;
        else
            domains.append(domain);
        write(domains);
        // The result is unused, but WorkerOutcome needs a value type, and void cannot sit in a
        // std::optional.
        return true;
    };
    auto written = onWorker(&m_worker, work);
    (co_await written).take();
}

QCoro::Task<std::optional<QString>> DesktopFileProviderService::removeDomain(Domain domain, RemovalMode mode)
{
    checkIdentifier(domain.identifier);
    const auto work = [this, domain, mode] { return unregister(domain.identifier, mode); };
    auto removed = onWorker(&m_worker, work);
    co_return (co_await removed).take();
}

std::optional<QString> DesktopFileProviderService::unregister(const QString &identifier, RemovalMode mode) const
{
    QList<Domain> domains = DomainRegistryFile::read(registryFile());
    // Removes every entry with the identifier; none at all is an error.
    const qsizetype removed = domains.removeIf([&](const Domain &d) { return d.identifier == identifier; });
    if (removed == 0)
        throw Error(QStringLiteral("No domain with the identifier %1 is registered.").arg(identifier));

    std::optional<QString> preserved;
    // Preserving runs before the registry is rewritten, so when the move throws the registry still
    // lists the domain.
    if (mode == RemovalMode::preserveDirtyUserData && !QDir(unsyncedDirectory(identifier)).isEmpty())
        preserved = preserveUnsynced(identifier);
    write(domains);
    QDir(domainDirectory(identifier)).removeRecursively();
    return preserved;
}

// Moves the domain's unsynced changes out of its folder before the folder goes away. When that
// fails the domain stays registered, so nothing the user has not uploaded yet is lost.
QString DesktopFileProviderService::preserveUnsynced(const QString &identifier) const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString target = preservedRoot() + u"/"_s + identifier + u" "_s + stamp;
    // On a clash the names go "<id> <stamp>", then "<id> <stamp> 2", "<id> <stamp> 3" and so on,
    // until one is free.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = preservedRoot() + u"/"_s + identifier + u" "_s + stamp + u" "_s + QString::number(n);
    if (!QDir().mkpath(preservedRoot()) || !QDir().rename(unsyncedDirectory(identifier), target))
        throw Error(
            QStringLiteral("Could not move the unsynced changes of %1 to %2.")
                .arg(QDir::toNativeSeparators(unsyncedDirectory(identifier)), QDir::toNativeSeparators(target)));
    return target;
}

// A domain counts as managed when the registry read on the worker lists its identifier.
QCoro::Task<bool> DesktopFileProviderService::hasManager(Domain domain)
{
    const QList<Domain> registered = co_await domains();
    co_return std::any_of(registered.begin(), registered.end(),
                          [&](const Domain &d) { return d.identifier == domain.identifier; });
}

QCoro::Task<void> DesktopFileProviderService::signalWorkingSet(Domain domain)
{
    QDBusMessage message = QDBusMessage::createSignal(QLatin1String(dbusPath), QLatin1String(dbusInterface),
                                                      QLatin1String(workingSetSignal));
    message << domain.identifier;
    // send() returns false when the connection is not usable; the bus's last error then goes into
    // the message.
    if (!m_bus.send(message))
        throw Error(QStringLiteral("The session bus is not available: %1").arg(m_bus.lastError().message()));
    co_return;
}

QCoro::Task<QList<FileProviderService::Domain>> DesktopFileProviderService::domains()
{
    // The path is worked out on the calling thread and captured by value.
    const auto work = [path = registryFile()] { return DomainRegistryFile::read(path); };
    auto read = onWorker(&m_worker, work);
    co_return (co_await read).take();
}

} // namespace brisquel
