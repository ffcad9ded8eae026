/*
 * Writes each progress state on a one-thread pool, so saves land one at a time in the order save
 * was called.
 */
#include "core/upload/ProgressFileWriter.h"

#include <QSaveFile>
#include <QtConcurrent>

namespace brisquel {

ProgressFileWriter::ProgressFileWriter(QString path) : m_path(std::move(path))
{
    m_thread.setMaxThreadCount(1);
}

QFuture<void> ProgressFileWriter::save(MultipartProgress progress)
{
    return QtConcurrent::run(&m_thread, [path = m_path, progress = std::move(progress)] {
        QSaveFile file(path);
        // Without commit, QSaveFile drops its temporary file, so a failed open or write leaves the
        // previous state on disk.
        if (file.open(QIODevice::WriteOnly) && file.write(progress.toPlist()) >= 0)
            file.commit();
    });
}

} // namespace brisquel
