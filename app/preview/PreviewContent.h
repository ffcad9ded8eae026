#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>

namespace brisquel {

// What the preview window can show of a downloaded file, read off the UI thread.
struct PreviewContent {
    enum class Kind {
        image, // decoded into image
        text, // read into text
        external, // the desktop's default application shows it
        unsupported // not opened at all: programs and launchers are never started from a preview
    };

    static constexpr qint64 maxTextBytes = 4 * 1024 * 1024;

    Kind kind = Kind::unsupported;
    QImage image;
    QString text;
    QString mimeType;

    // Decides by the file's content and name, and reads what the window shows.
    static QCoro::Task<PreviewContent> load(QString path);
    // What a file of this name most likely is, before anything is downloaded: unsupported for
    // programs and for names that tell no kind, which are then not downloaded for a preview.
    static Kind expectedKind(const QString &name);
};

} // namespace brisquel
