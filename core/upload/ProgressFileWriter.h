#pragma once

#include "core/upload/MultipartProgress.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>

namespace brisquel {

// Writes one upload's progress file off the main thread. Writes run one after another in the
// order asked, so parts finishing together never let an older state land over a newer one.
class ProgressFileWriter {
public:
    explicit ProgressFileWriter(QString path);

    // Settles once this state is written, or failed to be: a failed write is ignored on purpose,
    // the upload carries on and just cannot resume from this state.
    QFuture<void> save(MultipartProgress progress);

private:
    QString m_path;
    QThreadPool m_thread; // of one thread, which takes the writes in the order they come
};

} // namespace brisquel
