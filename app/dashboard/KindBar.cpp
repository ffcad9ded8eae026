/*
 * Builds one chart row from a kind's total: a fixed-width kind label, a capsule that takes the
 * spare width, and a fixed-width byte count. Only the capsule changes after construction, as
 * setBucketBytes is handed each new bucket total.
 */
#include "app/dashboard/KindBar.h"

#include "app/dashboard/CapsuleBar.h"
#include "app/format/DisplayFormat.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace brisquel {

namespace {
// Fixed text columns keep every row's capsule starting and ending at the same place.
constexpr int kindColumn = 70;
constexpr int bytesColumn = 80;
} // namespace

KindBar::KindBar(const KindTotal &total, QWidget *parent) : QWidget(parent), m_total(total)
{
    TextStyle::apply(this, TextStyle::callout);

    auto *kind = new ElidedLabel(total.kind, this);
    kind->setObjectName(QStringLiteral("kindLabel"));
    kind->setFixedWidth(kindColumn);
    kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_capsule = new CapsuleBar(this);
    m_capsule->setObjectName(QStringLiteral("kindCapsule"));

    auto *bytes = new QLabel(DisplayFormat::byteCount(total.bytes), this);
    bytes->setObjectName(QStringLiteral("kindBytes"));
    bytes->setFixedWidth(bytesColumn);
    bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TextStyle::setSecondary(bytes);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(kind);
    layout->addWidget(m_capsule, 1, Qt::AlignVCenter);
    layout->addWidget(bytes);
}

void KindBar::setBucketBytes(qint64 bytes)
{
    // A total of zero or less counts as one, so the division is always defined; 30 MB of a 120 MB
    // bucket gives a share of 0.25.
    m_capsule->setShare(static_cast<double>(m_total.bytes) / static_cast<double>(qMax<qint64>(bytes, 1)));
}

} // namespace brisquel
