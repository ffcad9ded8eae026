/*
 * Shows a message and hides it again after shownMs, through a single-shot timer connected to
 * hide().
 */
#include "app/widgets/FlashLabel.h"

#include "app/widgets/TextStyle.h"

#include <QTimer>

namespace brisquel {

FlashLabel::FlashLabel(QWidget *parent) : QLabel(parent), m_hide(new QTimer(this))
{
    setTextFormat(Qt::PlainText);
    TextStyle::apply(this, TextStyle::callout);
    TextStyle::setSecondary(this);
    QSizePolicy keepPlace = sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    setSizePolicy(keepPlace);
    // Single-shot, so a second call to start() restarts the countdown instead of adding another
    // timeout.
    m_hide->setSingleShot(true);
    m_hide->setInterval(shownMs);
    connect(m_hide, &QTimer::timeout, this, &QWidget::hide);
    // Starts hidden, while its place is still kept in the layout.
    hide();
}

void FlashLabel::flash(const QString &text)
{
    setText(text);
    show();
    m_hide->start();
}

} // namespace brisquel
