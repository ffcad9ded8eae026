#pragma once

#include "core/stores/DomainRegistryFile.h"
#include "drive/service/DriveMount.h"

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <functional>
#include <map>
#include <memory>

namespace brisquel {

// Serves every connection registered as a drive domain, each on its own mount point, and follows
// the registry: a domain added is mounted, a domain removed is unmounted. Lives on the Qt thread.
class DriveService : public QObject {
    Q_OBJECT
public:
    struct Places {
        QString registryFile;
        QString mountRoot;
    };

    DriveService(Places places, QObject *parent = nullptr);
    ~DriveService() override;

    // Reads the registry, mounts what it lists, and keeps following it.
    void start();

    // {"mounts": [{"name", "identifier", "mountPoint", "cacheBytes"}, …]}
    QJsonObject status() const;

    // Unmounts the mount of that connection name or mount folder name; it stays unmounted until the
    // registry changes or the service starts again. What it waits for goes to progress. The
    // reason when there is no such mount.
    QCoro::Task<std::optional<QString>> unmount(QString name, std::function<void(const QString &)> progress);

public Q_SLOTS:
    // The working-set signal: what is cached of that domain's listings is dropped.
    void dropCaches(const QString &identifier);

private:
    struct Mounted {
        RegisteredDomain domain;
        QString mountPoint;
        std::unique_ptr<DriveMount> mount;
    };

    QCoro::Task<void> follow();
    QCoro::Task<void> bringInLine();
    QCoro::Task<void> mountDomain(RegisteredDomain domain);
    // A domain no longer registered: unmounted once its files are in the bucket.
    QCoro::Task<void> retire(QString identifier);
    void unmountDomain(const QString &identifier);
    void watchRegistry();

    Places m_places;
    QFileSystemWatcher m_watcher;
    std::map<QString, Mounted> m_mounts; // by identifier
    QSet<QString> m_heldBack; // unmounted by the user
    QSet<QString> m_retiring; // waiting for their uploads before they go
    bool m_following = false;
    bool m_followAgain = false;
};

} // namespace brisquel
