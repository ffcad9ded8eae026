/*
 * Turns the three termination signals into a Qt signal through a signalfd. Once they are blocked,
 * they stay pending and become readable on the descriptor, which a notifier drains on this
 * object's thread.
 */
#include "drive/service/TerminationSignals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace brisquel {

namespace {

sigset_t terminationSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}

int openDescriptor()
{
    const sigset_t signals = terminationSet();
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

} // namespace

void TerminationSignals::blockInAllThreads()
{
    const sigset_t signals = terminationSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// m_descriptor is declared before m_notifier, so the descriptor exists when the notifier is built
// on it.
TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent), m_descriptor(openDescriptor()), m_notifier(m_descriptor, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info = {};
        // Reads until a call returns less than a full record. The descriptor is non-blocking, so
        // an empty queue ends the loop instead of stalling the thread.
        while (read(m_descriptor, &info, sizeof(info)) == sizeof(info))
            Q_EMIT received(static_cast<int>(info.ssi_signo));
    });
}

TerminationSignals::~TerminationSignals()
{
    m_notifier.setEnabled(false);
    close(m_descriptor);
}

} // namespace brisquel
