#include "app/drive/DriveUploadsList.h"

#include "app/drive/DriveStatus.h"
#include "app/format/DisplayFormat.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace brisquel {

namespace {

QString progressText(const DriveStatus::PendingUpload &upload)
{
    if (!upload.error.isEmpty())
        return QStringLiteral("Not uploaded yet: %1").arg(upload.error);
    return QStringLiteral("%1 of %2").arg(DisplayFormat::byteCount(upload.sent), DisplayFormat::byteCount(upload.size));
}

} // namespace

DriveUploadsList::DriveUploadsList(DriveStatus &drive, QWidget *parent) : QWidget(parent), m_drive(drive)
{
    setObjectName(QStringLiteral("driveUploads"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(m_title, TextStyle::caption);
    TextStyle::setSecondary(m_title);
    m_title->setContentsMargins(12, 8, 12, 4);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("driveUploadList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMaximumHeight(120);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle); // the whole line is in the tooltip

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addWidget(m_list);

    connect(&m_drive, &DriveStatus::changed, this, &DriveUploadsList::rebuild);
    rebuild();
}

void DriveUploadsList::rebuild()
{
    const QList<DriveStatus::PendingUpload> uploads = m_drive.pendingUploads();
    setVisible(!uploads.isEmpty());
    m_title->setText(QStringLiteral("Waiting to upload from the drive (%1)").arg(uploads.size()));
    m_list->clear();
    const QIcon failed = SystemIcon::icon(QStringLiteral("exclamationmark.triangle"));
    const QIcon uploading = SystemIcon::icon(QStringLiteral("arrow.up.circle"));
    for (const DriveStatus::PendingUpload &upload : uploads) {
        auto *item = new QListWidgetItem(
            upload.error.isEmpty() ? uploading : failed,
            QStringLiteral("%1/%2 · %3").arg(upload.drive, upload.key, progressText(upload)), m_list);
        item->setToolTip(item->text());
    }
}

} // namespace brisquel
