/*
 * Classifies a local file for the preview window and reads what the window can show. load runs
 * read on a worker thread through QtConcurrent. read looks up the MIME type by content and name
 * and tries an image decode. It then tries a UTF-8 text read for text types within maxTextBytes,
 * and otherwise marks the file external or unsupported. expectedKind makes the same choice from
 * the name's extension alone, before anything is downloaded.
 */
#include "app/preview/PreviewContent.h"

#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QtConcurrent>

namespace brisquel {

namespace {

// Matched with inherits, so a type the MIME database declares as a subclass of a listed type also
// counts as a program.
bool isProgram(const QMimeType &type)
{
    static const QStringList programs{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-ms-shortcut"),
    };
    return std::any_of(programs.cbegin(), programs.cend(),
                       [&](const QString &program) { return type.inherits(program); });
}

PreviewContent read(const QString &path)
{
    PreviewContent content;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    content.mimeType = type.name();
    // A type listed as an image whose decode fails falls through to the text and external checks.
    if (QImageReader::supportedMimeTypes().contains(type.name().toLatin1())) {
        QImageReader reader(path);
        // Applies the orientation stored in the image, such as EXIF rotation, so photos show
        // upright.
        reader.setAutoTransform(true);
        content.image = reader.read();
        if (!content.image.isNull()) {
            content.kind = PreviewContent::Kind::image;
            return content;
        }
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        // The size is checked by path before opening. Files over 4 MiB, or ones that cannot be
        // opened, fall through to the final classification.
        if (file.size() <= PreviewContent::maxTextBytes && file.open(QIODevice::ReadOnly)) {
            // Invalid UTF-8 sequences decode to replacement characters rather than failing the
            // read.
            QStringDecoder decoder(QStringDecoder::Utf8);
            content.text = decoder(file.readAll());
            content.kind = PreviewContent::Kind::text;
            return content;
        }
    }
    content.kind = isProgram(type) ? PreviewContent::Kind::unsupported : PreviewContent::Kind::external;
    return content;
}

} // namespace

PreviewContent::Kind PreviewContent::expectedKind(const QString &name)
{
    // Matches by extension only, since no content exists yet. isDefault means the name gave no
    // type, e.g. a name with no extension.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (type.isDefault() || isProgram(type))
        return Kind::unsupported;
    if (QImageReader::supportedMimeTypes().contains(type.name().toLatin1()))
        return Kind::image;
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::external;
}

QCoro::Task<PreviewContent> PreviewContent::load(QString path)
{
    // Resumes the coroutine with read's result once the worker finishes, keeping file reads and
    // decoding off the UI thread.
    co_return co_await QtConcurrent::run(read, path);
}

} // namespace brisquel
