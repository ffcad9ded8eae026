#pragma once

#include "core/stores/DomainRegistryFile.h"
#include "drive/service/DriveMount.h"
#include "drive/service/Lifetime.h"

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

    // A file of that mount that waits for the user goes up as it is staged, or goes; path is its
    // key, as status shows it, or its path in the mount. The reason when it cannot be done.
    std::optional<QString> retry(const QString &name, const QString &path);
    std::optional<QString> discard(const QString &name, const QString &path);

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
    // The mount of that connection name, mount folder name or mount point; end() when none.
    std::map<QString, Mounted>::iterator mountNamed(const QString &name);
    using Decision = std::optional<QString> (DriveMount::*)(const QString &);
    // The mount of name acts on the key path stands for; the reason when it cannot.
    std::optional<QString> decide(const QString &name, const QString &path, Decision act);
    void watchRegistry();

    Places m_places;
    QFileSystemWatcher m_watcher;
    std::map<QString, Mounted> m_mounts; // by identifier
    QSet<QString> m_heldBack; // unmounted by the user
    QSet<QString> m_retiring; // waiting for their uploads before they go
    bool m_following = false;
    bool m_followAgain = false;
    Lifetime m_lifetime; // its passes, mounts and unmounts run on by themselves
};

} // namespace brisquel
