#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace brisquel {

// A cancellation handle shared by whoever may cancel an operation and the operation itself.
// Copies share one state. Cancelling fires the registered callbacks once, on the thread
// that cancels (the main thread in this application), so an in-flight reply is aborted at once.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Calls fn when the token is cancelled (at once if it already is), as long as context lives.
    // Disconnect the returned connection when the guarded work ends.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> fn) const;

private:
    class State;
    std::shared_ptr<State> m_state;
};

} // namespace brisquel
