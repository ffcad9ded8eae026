/*
 * Builds a column of icon, title and description labels between two equal stretches, so the group
 * sits vertically centred, and setContent fills them. The title uses the widget's font at 1.35
 * times its size, in bold: a 10 pt font gives 13.5 pt. The accessors read the text back from the
 * labels.
 */
#include "app/widgets/EmptyState.h"

#include "app/widgets/SystemIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brisquel {

EmptyState::EmptyState(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(new QLabel(this)), m_description(new QLabel(this))
{
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_description->setObjectName(QStringLiteral("emptyDescription"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    for (QLabel *label : {m_icon, m_title, m_description}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText); // error texts come from servers
    }
    m_title->setWordWrap(true);
    m_description->setWordWrap(true);
    // Selectable, so a user can copy a message, for example to report it.
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setForegroundRole(QPalette::PlaceholderText);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
}

void EmptyState::setContent(const QString &title, const QString &symbolicIcon, const QString &description)
{
    // The icon is drawn at 48 by 48 in disabled mode, so it appears dimmed next to the title.
    m_icon->setPixmap(SystemIcon::icon(symbolicIcon).pixmap(48, 48, QIcon::Disabled));
    m_title->setText(title);
    m_description->setText(description);
    // A hidden label takes no space in the layout, so a title with no description stays centred on
    // its own.
    m_description->setVisible(!description.isEmpty());
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::description() const
{
    return m_description->text();
}

} // namespace brisquel
