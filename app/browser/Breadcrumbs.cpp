/*
 * Builds the breadcrumb strip as a scroll area around an inner strip widget, whose horizontal
 * layout holds a flat button for the root and then a chevron and a button for each folder segment.
 * setPath discards and rebuilds the whole row on every call. Each button's click emits
 * crumbActivated with the prefix it was built with. After each rebuild the strip is scrolled so
 * the deepest crumb stays visible.
 */
#include "app/browser/Breadcrumbs.h"

#include "app/browser/FolderPrefix.h"
#include "app/format/ItemPresentation.h"
#include "app/widgets/SystemIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace brisquel {

Breadcrumbs::Breadcrumbs(QWidget *parent)
    : QScrollArea(parent), m_strip(new QWidget), m_layout(new QHBoxLayout(m_strip))
{
    setObjectName(QStringLiteral("breadcrumbs"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Both bars are hidden, but setPath still moves the horizontal bar to scroll the strip.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(4);
    setWidget(m_strip);
    m_strip->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void Breadcrumbs::setPath(const QString &rootLabel, const QString &prefix)
{
    // Every layout item is removed, widgets included. The trailing stretch has no widget, so
    // deleting its null widget does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The root crumb carries an empty prefix.
    addCrumb(rootLabel, QString(), QStringLiteral("crumbRoot"));
    const QStringList segments = FolderPrefix::segments(prefix);
    // Chevrons take two thirds of the line height: a 18 px line gives 12 px icons.
    const int chevronSize = fontMetrics().height() * 2 / 3;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto *chevron = new QLabel(m_strip);
        chevron->setPixmap(SystemIcon::icon(layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron.left")
                                                                                 : QStringLiteral("chevron.right"))
                               .pixmap(chevronSize, chevronSize, QIcon::Disabled));
        m_layout->addWidget(chevron);
        chevron->show();
        // Passing i + 1 gives crumb i the segments up to and including its own, so crumb 0 names
        // the first folder alone.
        addCrumb(ItemPresentation::displayName(segments[i]), FolderPrefix::join(segments, i + 1),
                 QStringLiteral("crumb") + QString::number(i));
    }
    m_layout->addStretch(1);
    // The height comes from the size hint, which counts the buttons only because addCrumb shows
    // them first.
    setFixedHeight(m_strip->sizeHint().height());
    // The strip's new width is known once the layout has run.
    QTimer::singleShot(0, this, [this] {
        // Left to right, the end is the maximum; right to left, it is the minimum.
        horizontalScrollBar()->setValue(layoutDirection() == Qt::RightToLeft ? horizontalScrollBar()->minimum()
                                                                             : horizontalScrollBar()->maximum());
    });
}

void Breadcrumbs::addCrumb(const QString &label, const QString &prefix, const QString &objectName)
{
    auto *button = new QToolButton(m_strip);
    button->setObjectName(objectName);
    // Doubling each ampersand shows it literally instead of underlining the next letter.
    button->setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"))); // no mnemonics from names
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setToolTip(label);
    connect(button, &QToolButton::clicked, this, [this, prefix] { Q_EMIT crumbActivated(prefix); });
    m_layout->addWidget(button);
    // A layout shows a new child of a visible strip only later, and leaves it out of the size
    // hint until then: the strip would be measured as its margins alone.
    button->show();
}

} // namespace brisquel
