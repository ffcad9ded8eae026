#pragma once

#include "app/drive/ContinuousClock.h"
#include "app/drive/FileProviderService.h"
#include "core/http/CancelToken.h"
#include "core/records/ConnectionConfig.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brisquel {

// Keeps the file-provider domains in line with the drive-enabled connections and tells the
// service when a domain's contents may have changed. Every call returns at once; the service's
// answers are handled on the main thread, and none of its failures reaches the screens.
class DomainManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds activeInterval{60000};
    static constexpr std::chrono::milliseconds backgroundInterval{300000};

    // What the manager talks to; each part can be replaced in tests.
    struct Platform {
        std::shared_ptr<FileProviderService> service;
        std::function<void(const QString &)> reveal; // shows a location selected in the file manager
        std::function<bool()> isApplicationActive;
        std::shared_ptr<ContinuousClock> clock;
    };
    // The desktop's own: the registry service on the session bus, the file manager, the
    // application state of QGuiApplication and the boot-time clock.
    static Platform desktopPlatform();

    explicit DomainManager(Platform platform, QObject *parent = nullptr);
    ~DomainManager() override;

    void sync(const QList<ConnectionConfig> &connections);
    void add(const ConnectionConfig &config);
    void remove(const QUuid &id);
    void signal(const QUuid &id);

    // Signals every registered domain one interval after the start and then again after each
    // interval, 60 s while the application is active and 300 s otherwise. Replaces a running loop.
    void startSignalTimer();
    bool timerRunning() const { return m_timer.has_value(); }

private:
    struct Timer {
        CancelToken cancel;
        QCoro::Task<void> task;
    };

    // Works on its own copy of the platform, so a pass that is under way outlives the manager.
    static QCoro::Task<void> signalLoop(Platform platform, CancelToken cancel);

    Platform m_platform;
    std::optional<Timer> m_timer;
};

} // namespace brisquel
