/*
 * Copies a transfer's byte counts into the shared progress as plain stores, so each report
 * replaces the last one instead of adding to it.
 */
#include "core/http/ProgressDelegate.h"

namespace brisquel {

void ProgressDelegate::bodySent(qint64 sent, qint64 expected) const
{
    if (!m_progress)
        return;
    m_progress->setTotal(expected);
    m_progress->setCompleted(sent);
}

void ProgressDelegate::bodyWritten(qint64 written, qint64 expected) const
{
    if (!m_progress)
        return;
    if (expected > 0)
        m_progress->setTotal(expected);
    m_progress->setCompleted(written);
}

} // namespace brisquel
