/*
 * Lays out one finished upload: the key elided in a stretching first column, then its size and
 * finish time in right-aligned columns. The size is set once; the time label is empty until
 * setNow, and each setNow call rewrites it against the moment it is given.
 */
#include "app/dashboard/RecentUploadRow.h"

#include "app/format/DisplayFormat.h"
#include "app/format/RelativeTime.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace brisquel {

RecentUploadRow::RecentUploadRow(const UploadRecord &record, QWidget *parent) : QWidget(parent), m_record(record)
{
    TextStyle::apply(this, TextStyle::callout);

    auto *key = new ElidedLabel(record.key, this);
    key->setObjectName(QStringLiteral("recentKey"));

    // Columns wide enough for their usual texts keep the rows aligned with each other.
    auto *size = new QLabel(DisplayFormat::byteCount(record.size), this);
    size->setObjectName(QStringLiteral("recentSize"));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("999.9 MB")));
    TextStyle::setSecondary(size);

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("recentTime"));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_time->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("59 minutes ago")));
    TextStyle::setSecondary(m_time);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The same spacing as the unfinished-upload rows.
    layout->setSpacing(12);
    layout->addWidget(key, 1);
    layout->addWidget(size);
    layout->addWidget(m_time);
}

void RecentUploadRow::setNow(const QDateTime &now)
{
    // Derived afresh from the record's finish time on each call, so calling this periodically
    // keeps the text current.
    m_time->setText(DisplayFormat::relativeTime(m_record.finishedAt, now));
}

} // namespace brisquel
