#pragma once

#include "core/http/Progress.h"

namespace brisquel {

// Feeds a caller's progress object from the byte counts of one transfer.
// Without a progress object every report does nothing.
class ProgressDelegate {
public:
    explicit ProgressDelegate(ProgressPtr progress) : m_progress(std::move(progress)) { }

    // Request body: the total is taken as reported, even when it is unknown (negative).
    void bodySent(qint64 sent, qint64 expected) const;
    // Response body written to a file: an unknown total (0 or less) leaves the total as it was.
    void bodyWritten(qint64 written, qint64 expected) const;

private:
    ProgressPtr m_progress;
};

} // namespace brisquel
