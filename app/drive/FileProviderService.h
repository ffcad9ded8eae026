#pragma once

#include "core/stores/DomainRegistryFile.h"
#include <QCoroTask>
#include <QString>
#include <exception>
#include <optional>

namespace brisquel {

// What the application asks of the desktop's file-provider service: a registry of domains
// (one per drive-enabled connection) and a working-set signal that tells the extension serving
// a domain to look again. Every request is answered asynchronously, on the main thread.
class FileProviderService {
public:
    using Domain = RegisteredDomain;

    enum class RemovalMode {
        removeAll = 0,
        preserveDirtyUserData = 1, // local changes not yet synced are kept aside
    };

    class Error : public std::exception {
    public:
        explicit Error(QString description);
        const QString &description() const { return m_description; }
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_description;
        QByteArray m_what;
    };

    virtual ~FileProviderService() = default;

    // All of these throw Error when the service refuses.
    virtual QCoro::Task<void> addDomain(Domain domain) = 0;
    // The folder where kept user data was placed, if any was kept.
    virtual QCoro::Task<std::optional<QString>> removeDomain(Domain domain, RemovalMode mode) = 0;
    // Whether the service has a manager for the domain, which it only has for registered ones.
    virtual QCoro::Task<bool> hasManager(Domain domain) = 0;
    virtual QCoro::Task<void> signalWorkingSet(Domain domain) = 0;
    virtual QCoro::Task<QList<Domain>> domains() = 0;
};

} // namespace brisquel
