/*
 * Resolves symbolic icon names through a fixed table of freedesktop theme names, each with a
 * widget-style fallback. On the first call, icon() settles the icon theme, because a session
 * without one would find no theme icons. It then tries the listed names in order, takes the
 * style's standard icon when none exists, and caches the result by symbolic name. themeNames
 * exposes the same lists so that tintedSymbol can search for monochrome variants.
 */
#include "app/widgets/SystemIcon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStyle>

namespace brisquel::SystemIcon {

using namespace Qt::StringLiterals;

namespace {

// One entry: theme names to try, best first, and the standard style pixmap used when the theme has
// none.
struct Mapping {
    QStringList themeNames;
    QStyle::StandardPixmap builtIn;
};

// Actions try the monochrome "-symbolic" icon first (GNOME's toolbar look); a theme without
// it, such as Breeze, draws its own monochrome action icon under the plain name.
const QHash<QString, Mapping> &mappings()
{
    // Built on first use and never changed. Some lists put a coloured name before a symbolic one
    // on purpose, such as the warning icons.
    static const QHash<QString, Mapping> table{
        {u"folder"_s, {{u"folder"_s}, QStyle::SP_DirIcon}},
        {u"folder.fill"_s, {{u"folder"_s}, QStyle::SP_DirIcon}},
        {u"folder.badge.plus"_s, {{u"folder-new-symbolic"_s, u"folder-new"_s}, QStyle::SP_FileDialogNewFolder}},
        {u"photo"_s, {{u"image-x-generic"_s}, QStyle::SP_FileIcon}},
        {u"film"_s, {{u"video-x-generic"_s}, QStyle::SP_FileIcon}},
        {u"waveform"_s, {{u"audio-x-generic"_s}, QStyle::SP_FileIcon}},
        {u"doc.richtext"_s, {{u"application-pdf"_s, u"x-office-document"_s}, QStyle::SP_FileIcon}},
        {u"doc.zipper"_s, {{u"package-x-generic"_s, u"application-x-archive"_s}, QStyle::SP_FileIcon}},
        {u"doc.text"_s, {{u"text-x-generic"_s}, QStyle::SP_FileIcon}},
        {u"doc"_s, {{u"application-x-generic"_s, u"text-x-generic"_s}, QStyle::SP_FileIcon}},
        {u"doc.on.doc"_s, {{u"edit-copy-symbolic"_s, u"edit-copy"_s}, QStyle::SP_FileLinkIcon}},
        {u"chevron.right"_s, {{u"go-next-symbolic"_s, u"go-next"_s}, QStyle::SP_ArrowRight}},
        {u"chevron.left"_s, {{u"go-previous-symbolic"_s, u"go-previous"_s}, QStyle::SP_ArrowLeft}},
        {u"eye"_s,
         {{u"view-preview"_s, u"view-reveal-symbolic"_s, u"document-open"_s}, QStyle::SP_FileDialogContentsView}},
        {u"eye.reveal"_s,
         {{u"view-reveal-symbolic"_s, u"view-visible"_s, u"view-visible-symbolic"_s}, QStyle::SP_DialogYesButton}},
        {u"eye.slash"_s,
         {{u"view-conceal-symbolic"_s, u"view-hidden"_s, u"view-hidden-symbolic"_s}, QStyle::SP_DialogNoButton}},
        {u"pencil"_s, {{u"document-edit-symbolic"_s, u"document-edit"_s, u"edit-rename"_s}, QStyle::SP_FileIcon}},
        {u"link"_s, {{u"insert-link-symbolic"_s, u"insert-link"_s}, QStyle::SP_FileLinkIcon}},
        {u"trash"_s, {{u"user-trash-symbolic"_s, u"edit-delete"_s, u"user-trash"_s}, QStyle::SP_TrashIcon}},
        {u"square.grid.2x2"_s,
         {{u"view-grid-symbolic"_s, u"view-grid"_s, u"view-list-icons"_s}, QStyle::SP_FileDialogContentsView}},
        {u"list.bullet"_s,
         {{u"view-list-symbolic"_s, u"view-list-details"_s, u"view-list"_s}, QStyle::SP_FileDialogDetailedView}},
        {u"arrow.clockwise"_s, {{u"view-refresh-symbolic"_s, u"view-refresh"_s}, QStyle::SP_BrowserReload}},
        {u"exclamationmark.triangle"_s,
         {{u"dialog-warning"_s, u"dialog-warning-symbolic"_s}, QStyle::SP_MessageBoxWarning}},
        // Sharing has no one freedesktop name; the shared emblem is the glyph users know for it.
        {u"square.and.arrow.up"_s,
         {{u"emblem-shared-symbolic"_s, u"emblem-shared"_s, u"send-to-symbolic"_s, u"document-send"_s, u"mail-send"_s},
          QStyle::SP_ArrowUp}},
        {u"externaldrive"_s, {{u"drive-harddisk"_s, u"drive-harddisk-symbolic"_s}, QStyle::SP_DriveHDIcon}},
        {u"chart.bar"_s, {{u"x-office-spreadsheet"_s, u"view-statistics"_s}, QStyle::SP_FileDialogDetailedView}},
        {u"arrow.up.circle"_s, {{u"go-up"_s, u"go-up-symbolic"_s}, QStyle::SP_ArrowUp}},
        {u"plus"_s, {{u"list-add-symbolic"_s, u"list-add"_s}, QStyle::SP_FileDialogNewFolder}},
        {u"xmark.circle"_s,
         {{u"window-close-symbolic"_s, u"window-close"_s, u"process-stop"_s}, QStyle::SP_DialogCancelButton}},
        {u"checkmark.circle.fill"_s,
         {{u"emblem-ok-symbolic"_s, u"object-select-symbolic"_s, u"emblem-default"_s}, QStyle::SP_DialogApplyButton}},
        {u"exclamationmark.triangle.fill"_s,
         {{u"dialog-warning-symbolic"_s, u"dialog-warning"_s}, QStyle::SP_MessageBoxWarning}},
        {u"arrow.down.doc"_s,
         {{u"folder-download-symbolic"_s, u"document-save-symbolic"_s, u"document-save"_s}, QStyle::SP_ArrowDown}},
        {u"arrow.up.doc"_s,
         {{u"document-send-symbolic"_s, u"document-send"_s, u"document-export"_s}, QStyle::SP_ArrowUp}},
    };
    return table;
}

// A session without a platform theme (a bare window manager, the offscreen platform) names no
// icon theme; then use an installed one, so icons look the same as on a full desktop.
void ensureIconTheme()
{
    // Runs once per process. The flag is set before any check, so later calls return at once even
    // when no theme was found.
    static bool done = false;
    if (done)
        return;
    done = true;
    // hicolor is the common fallback theme with few icons, so it counts as having no theme.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    // Adds each "icons" directory under the XDG data dirs to the search paths, once each, so
    // themes installed there can be found.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                       QStandardPaths::LocateDirectory);
    for (const QString &dir : dirs) {
        if (!paths.contains(dir))
            paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);
    // Breeze is preferred, then Adwaita: the first theme whose index.theme exists in any of those
    // directories wins.
    for (const QString &theme : {QStringLiteral("breeze"), QStringLiteral("Adwaita")}) {
        for (const QString &dir : dirs) {
            if (QFile::exists(dir + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(theme);
                return;
            }
        }
    }
}

} // namespace

QStringList themeNames(const QString &symbolicName)
{
    // An unknown name gives an empty list.
    return mappings().value(symbolicName).themeNames;
}

QIcon icon(const QString &symbolicName)
{
    // The theme has to be settled before hasThemeIcon runs and before anything is cached.
    ensureIconTheme();
    // Each name is resolved once per process; later calls return the stored icon.
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbolicName); cached != cache.constEnd())
        return *cached;
    const auto mapping = mappings().constFind(symbolicName);
    QIcon result;
    if (mapping != mappings().constEnd()) {
        // The first name the theme provides wins: for "trash", "user-trash-symbolic" comes before
        // "edit-delete".
        for (const QString &name : mapping->themeNames) {
            if (QIcon::hasThemeIcon(name)) {
                result = QIcon::fromTheme(name);
                break;
            }
        }
    }
    // When no theme icon is found, or the name is unknown, the style icon is used, for example
    // SP_FileIcon for an unlisted name.
    if (result.isNull()) {
        const auto builtIn = mapping != mappings().constEnd() ? mapping->builtIn : QStyle::SP_FileIcon;
        result = QApplication::style()->standardIcon(builtIn);
    }
    // Unknown names are cached as well, so the fallback is looked up only once.
    cache.insert(symbolicName, result);
    return result;
}

} // namespace brisquel::SystemIcon
