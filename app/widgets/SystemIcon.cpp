#include "app/widgets/SystemIcon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStyle>

namespace brisquel::SystemIcon {

namespace {

struct Mapping {
    QStringList themeNames;
    QStyle::StandardPixmap builtIn;
};

// Actions try the monochrome "-symbolic" icon first (GNOME's toolbar look); a theme without
// it, such as Breeze, draws its own monochrome action icon under the plain name.
const QHash<QString, Mapping> &mappings()
{
    static const QHash<QString, Mapping> table{
        {"folder", {{"folder"}, QStyle::SP_DirIcon}},
        {"folder.fill", {{"folder"}, QStyle::SP_DirIcon}},
        {"folder.badge.plus", {{"folder-new-symbolic", "folder-new"}, QStyle::SP_FileDialogNewFolder}},
        {"photo", {{"image-x-generic"}, QStyle::SP_FileIcon}},
        {"film", {{"video-x-generic"}, QStyle::SP_FileIcon}},
        {"waveform", {{"audio-x-generic"}, QStyle::SP_FileIcon}},
        {"doc.richtext", {{"application-pdf", "x-office-document"}, QStyle::SP_FileIcon}},
        {"doc.zipper", {{"package-x-generic", "application-x-archive"}, QStyle::SP_FileIcon}},
        {"doc.text", {{"text-x-generic"}, QStyle::SP_FileIcon}},
        {"doc", {{"application-x-generic", "text-x-generic"}, QStyle::SP_FileIcon}},
        {"doc.on.doc", {{"edit-copy-symbolic", "edit-copy"}, QStyle::SP_FileLinkIcon}},
        {"chevron.right", {{"go-next-symbolic", "go-next"}, QStyle::SP_ArrowRight}},
        {"chevron.left", {{"go-previous-symbolic", "go-previous"}, QStyle::SP_ArrowLeft}},
        {"eye", {{"view-preview", "view-reveal-symbolic", "document-open"}, QStyle::SP_FileDialogContentsView}},
        {"link", {{"insert-link-symbolic", "insert-link"}, QStyle::SP_FileLinkIcon}},
        {"trash", {{"user-trash-symbolic", "edit-delete", "user-trash"}, QStyle::SP_TrashIcon}},
        {"square.grid.2x2", {{"view-grid-symbolic", "view-grid", "view-list-icons"}, QStyle::SP_FileDialogContentsView}},
        {"list.bullet", {{"view-list-symbolic", "view-list-details", "view-list"}, QStyle::SP_FileDialogDetailedView}},
        {"arrow.clockwise", {{"view-refresh-symbolic", "view-refresh"}, QStyle::SP_BrowserReload}},
        {"exclamationmark.triangle", {{"dialog-warning", "dialog-warning-symbolic"}, QStyle::SP_MessageBoxWarning}},
        {"square.and.arrow.up", {{"send-to-symbolic", "document-send", "emblem-shared", "mail-send"}, QStyle::SP_ArrowUp}},
        {"externaldrive", {{"drive-harddisk", "drive-harddisk-symbolic"}, QStyle::SP_DriveHDIcon}},
        {"chart.bar", {{"x-office-spreadsheet", "view-statistics"}, QStyle::SP_FileDialogDetailedView}},
        {"arrow.up.circle", {{"go-up", "go-up-symbolic"}, QStyle::SP_ArrowUp}},
        {"plus", {{"list-add-symbolic", "list-add"}, QStyle::SP_FileDialogNewFolder}},
        {"xmark.circle", {{"window-close-symbolic", "window-close", "process-stop"}, QStyle::SP_DialogCancelButton}},
        {"checkmark.circle.fill", {{"emblem-ok-symbolic", "object-select-symbolic", "emblem-default"}, QStyle::SP_DialogApplyButton}},
        {"exclamationmark.triangle.fill", {{"dialog-warning-symbolic", "dialog-warning"}, QStyle::SP_MessageBoxWarning}},
        {"arrow.up.doc", {{"document-send-symbolic", "document-send", "document-export"}, QStyle::SP_ArrowUp}},
    };
    return table;
}

// A session without a platform theme (a bare window manager, the offscreen platform) names no
// icon theme; then use an installed one, so icons look the same as on a full desktop.
void ensureIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dirs =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString &dir : dirs) {
        if (!paths.contains(dir))
            paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);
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
    return mappings().value(symbolicName).themeNames;
}

QIcon icon(const QString &symbolicName)
{
    ensureIconTheme();
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbolicName); cached != cache.constEnd())
        return *cached;
    const auto mapping = mappings().constFind(symbolicName);
    QIcon result;
    if (mapping != mappings().constEnd()) {
        for (const QString &name : mapping->themeNames) {
            if (QIcon::hasThemeIcon(name)) {
                result = QIcon::fromTheme(name);
                break;
            }
        }
    }
    if (result.isNull()) {
        const auto builtIn = mapping != mappings().constEnd() ? mapping->builtIn : QStyle::SP_FileIcon;
        result = QApplication::style()->standardIcon(builtIn);
    }
    cache.insert(symbolicName, result);
    return result;
}

} // namespace brisquel::SystemIcon
