/*
 * Wraps any icon in an icon engine that redraws its shape in one colour, at whatever size and
 * pixel ratio is asked for. tintedSymbol first settles the theme through SystemIcon::icon, then
 * looks for a "-symbolic" variant of each listed theme name, and otherwise tints the plain
 * resolved icon.
 */
#include "app/widgets/TintedIcon.h"

#include "app/widgets/SystemIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace brisquel {

namespace {

// Keeps the source icon and the colour, and produces tinted pixmaps on demand, so every size is
// rendered fresh.
class TintEngine : public QIconEngine {
public:
    TintEngine(QIcon icon, QColor color) : m_icon(std::move(icon)), m_color(std::move(color)) { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders at device pixels: a 16×16 rect on a ratio-2 screen asks for a 32×32 pixmap,
        // which is then drawn back into 16×16.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap tinted = pixmap(rect.size() * ratio, mode, state);
        tinted.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, tinted);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // Always taken in Normal mode, so the style does not dim the shape; the disabled look
        // comes from the alpha below.
        QPixmap shape = m_icon.pixmap(size, QIcon::Normal, state);
        if (shape.isNull())
            return shape;
        QPainter painter(&shape);
        // SourceIn keeps the shape's alpha and replaces every colour, so only the outline takes
        // the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor color = m_color;
        // Disabled icons are drawn at 40% opacity of the tint.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4);
        painter.fillRect(shape.rect(), color);
        return shape;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_icon.actualSize(size, mode, state);
    }

    // Qt copies icons by cloning their engine, so each copy carries the same icon and colour.
    QIconEngine *clone() const override { return new TintEngine(m_icon, m_color); }

private:
    QIcon m_icon;
    QColor m_color;
};

} // namespace

QIcon tintedIcon(const QIcon &icon, const QColor &color)
{
    return QIcon(new TintEngine(icon, color));
}

QIcon tintedSymbol(const QString &symbolicName, const QColor &color)
{
    const QIcon fallback = SystemIcon::icon(symbolicName); // also settles the icon theme
    const QLatin1String suffix("-symbolic");
    for (const QString &name : SystemIcon::themeNames(symbolicName)) {
        // "folder-new" becomes "folder-new-symbolic", while a name that already ends in
        // "-symbolic" is tried as it is.
        const QString symbolic = name.endsWith(suffix) ? name : name + suffix;
        if (QIcon::hasThemeIcon(symbolic))
            return tintedIcon(QIcon::fromTheme(symbolic), color);
    }
    // Without a monochrome variant, the full-colour icon is tinted, which may flatten its details
    // into one blob.
    return tintedIcon(fallback, color);
}

} // namespace brisquel
