/*
 * Every copy shares one QObject holding the cancelled flag and a signal; cancel() sets the flag
 * and emits once, and onCancel() connects straight to that signal, so callbacks run on the
 * cancelling thread.
 */
#include "core/http/CancelToken.h"

#include <QTimer>

namespace brisquel {

class CancelToken::State : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void fired();
};

CancelToken::CancelToken() : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    Q_EMIT m_state->fired();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> fn) const
{
    if (m_state->cancelled) {
        // Already cancelled: fn runs on context's next event-loop pass, not within this call.
        QTimer::singleShot(0, context, fn);
        return {};
    }
    return QObject::connect(m_state.get(), &State::fired, context, std::move(fn), Qt::DirectConnection);
}

} // namespace brisquel

#include "CancelToken.moc"
