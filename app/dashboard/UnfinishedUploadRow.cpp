/*
 * Shows one unfinished multipart upload in the same three columns as a recent-upload row: the
 * elided key, the bytes its parts hold and its age. Only the start time is kept from the
 * HeldUpload, since the age is all that setNow rewrites; the age label stays empty until the first
 * setNow.
 */
#include "app/dashboard/UnfinishedUploadRow.h"

#include "app/format/DisplayFormat.h"
#include "app/format/RelativeTime.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace brisquel {

UnfinishedUploadRow::UnfinishedUploadRow(const HeldUpload &upload, QWidget *parent)
    : QWidget(parent), m_initiated(upload.upload.initiated)
{
    TextStyle::apply(this, TextStyle::callout);

    auto *key = new ElidedLabel(upload.upload.key, this);
    key->setObjectName(QStringLiteral("unfinishedKey"));

    // The same columns as the recent uploads above, so the two lists line up.
    auto *size = new QLabel(DisplayFormat::byteCount(upload.bytes), this);
    size->setObjectName(QStringLiteral("unfinishedSize"));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("999.9 MB")));
    TextStyle::setSecondary(size);

    m_age = new QLabel(this);
    m_age->setObjectName(QStringLiteral("unfinishedAge"));
    m_age->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_age->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("59 minutes ago")));
    TextStyle::setSecondary(m_age);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(key, 1);
    layout->addWidget(size);
    layout->addWidget(m_age);
}

void UnfinishedUploadRow::setNow(const QDateTime &now)
{
    // Services that leave out the start time leave the age blank.
    m_age->setText(m_initiated ? DisplayFormat::relativeTime(*m_initiated, now) : QString());
}

} // namespace brisquel
