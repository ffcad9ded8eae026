#pragma once

#include <QList>
#include <QString>

namespace brisquel {

// A multipart upload this device started and has not finished, as its progress file tells.
struct SavedUpload {
    QString progressFile;
    QString uploadId;

    // The progress files in directory, named as MultipartUploader names them; files that are
    // unreadable or hold no usable progress are passed over. Reads the disk: keep it off the
    // UI thread.
    static QList<SavedUpload> inDirectory(const QString &directory);
    // Removes the progress file unless it has come to name another upload since it was read
    // (an uploader that found its file changed starts over under the same name). Reads the disk.
    void forget() const;

    bool operator==(const SavedUpload &) const = default;
};

} // namespace brisquel
