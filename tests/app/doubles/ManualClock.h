#pragma once

#include "app/drive/ContinuousClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>

namespace brisquel {

// One pending wait of a ManualClock.
class ManualWait : public QObject {
    Q_OBJECT
public:
    void end() { Q_EMIT ended(); }
Q_SIGNALS:
    void ended();
};

// A clock whose waits end only when the test says so (or when their token is cancelled).
class ManualClock : public ContinuousClock {
public:
    QList<std::chrono::milliseconds> requested; // every wait asked for, in order

    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel) override;
    int sleeping() const; // waits that have not ended yet
    void elapse(); // ends every current wait

private:
    QList<QPointer<ManualWait>> m_waits;
};

} // namespace brisquel
