#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace brisquel {

// SIGINT, SIGTERM and SIGHUP as a Qt signal on the thread that made this, so the drive ends on
// its own terms (mounts stopped, journal kept) whichever thread the kernel picked.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Call before any thread starts: threads inherit the mask, so no other thread takes them.
    static void blockInAllThreads();

    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    int m_descriptor;
    QSocketNotifier m_notifier;
};

} // namespace brisquel
