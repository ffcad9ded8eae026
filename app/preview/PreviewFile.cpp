/*
 * Maps object names to file names in the preview cache folder. safeFileName replaces "/" and NUL,
 * and guards against empty, "." and "..". When the UTF-8 form is over 200 bytes, it shortens the
 * stem at a grapheme boundary and keeps an extension of up to 32 bytes. destination joins the
 * result onto a directory.
 */
#include "app/preview/PreviewFile.h"

#include "app/format/ItemPresentation.h"

#include <QStandardPaths>
#include <QTextBoundaryFinder>

namespace brisquel::PreviewFile {

namespace {

// NAME_MAX is 255 bytes; the download first goes to "." + name + ".XXXXXX.download".
constexpr qsizetype maxNameBytes = 200;
// A longer extension is not kept separately; the whole name is then cut as one stem.
constexpr qsizetype maxExtensionBytes = 32;

// The longest start of text, cut between user-perceived characters, that fits in bytes.
QString fitting(const QString &text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    // Walks grapheme boundaries forward and keeps the last one whose prefix fits. If even the
    // first grapheme is too large, nothing fits and the result is empty.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (QStringView(text).first(at).toUtf8().size() > bytes)
            break;
        fits = at;
    }
    return text.first(fits);
}

} // namespace

QString directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/preview");
}

QString safeFileName(const QString &name)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(0), QLatin1Char('_'));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.prepend(QLatin1Char('_'));
    if (safe.toUtf8().size() <= maxNameBytes)
        return safe;

    QString extension = ItemPresentation::extension(safe);
    if (extension.toUtf8().size() > maxExtensionBytes)
        extension.clear();
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Example: a 300-byte name ending in ".txt" keeps the 4-byte suffix and cuts the stem to at
    // most 196 bytes.
    const QString stem = safe.first(safe.size() - suffix.size());
    const QString cut = fitting(stem, maxNameBytes - suffix.toUtf8().size()) + suffix;
    // If no grapheme of the stem fits and there is no extension, the result falls back to "_".
    return cut.isEmpty() ? QStringLiteral("_") : cut;
}

QString destination(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + safeFileName(name);
}

} // namespace brisquel::PreviewFile
