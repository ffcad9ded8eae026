/*
 * Shows one figure: a secondary caption over a large value, painted on a rounded translucent
 * panel. Only the value label is kept, so value and setValue read and replace its text; the tile
 * widens with its row while its height stays fixed.
 */
#include "app/dashboard/StatTile.h"

#include "app/widgets/TextStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brisquel {

namespace {
// The 14 px inset keeps the labels clear of the 12 px corner curve.
constexpr int padding = 14;
constexpr qreal cornerRadius = 12;
} // namespace

StatTile::StatTile(const QString &title, const QString &value, QWidget *parent) : QWidget(parent)
{
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("statTitle"));
    TextStyle::apply(titleLabel, TextStyle::caption);
    TextStyle::setSecondary(titleLabel);

    m_value = new QLabel(value, this);
    m_value->setObjectName(QStringLiteral("statValue"));
    TextStyle::apply(m_value, TextStyle::title2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(4);
    layout->addWidget(titleLabel);
    layout->addWidget(m_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString StatTile::value() const
{
    return m_value->text();
}

void StatTile::setValue(const QString &value)
{
    m_value->setText(value);
}

// Paints the panel only; the labels are child widgets and draw on top of it.
void StatTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint wash of the text colour reads as a panel on light and dark themes alike.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(panel, fill);
}

} // namespace brisquel
