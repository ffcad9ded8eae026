#include "app/drive/DriveUploadsList.h"

#include "app/drive/DriveStatus.h"
#include "app/format/DisplayFormat.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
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
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_list->setMaximumHeight(120);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle); // the whole line is in the tooltip

    m_retry = new QAction(QStringLiteral("Upload as It Is"), this);
    m_retry->setToolTip(QStringLiteral("Send the file to the bucket with what the drive holds of it"));
    m_discard = new QAction(QStringLiteral("Discard"), this);
    m_discard->setToolTip(QStringLiteral("Drop what the drive holds of the file; the bucket keeps what it has"));
    m_list->addActions({m_retry, m_discard});
    connect(m_retry, &QAction::triggered, this, [this] { QCoro::Task<void> deciding = decide(true); });
    connect(m_discard, &QAction::triggered, this, [this] { QCoro::Task<void> deciding = decide(false); });
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 4, 12, 4);
    for (auto [action, name] : {std::pair{m_retry, "retryUpload"}, std::pair{m_discard, "discardUpload"}}) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setDefaultAction(action);
        buttons->addWidget(button);
    }
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("uploadDecisionFailure"));
    m_failure->setWordWrap(true);
    TextStyle::apply(m_failure, TextStyle::caption);
    buttons->addWidget(m_failure, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(&m_drive, &DriveStatus::changed, this, &DriveUploadsList::rebuild);
    connect(m_list, &QListWidget::currentItemChanged, this, &DriveUploadsList::updateActions);
    rebuild();
}

// Only a file that failed can be sent as it is or dropped; the others are on their way.
void DriveUploadsList::updateActions()
{
    const QListWidgetItem *current = m_list->currentItem();
    const bool failed = current && current->data(failedRole).toBool();
    m_retry->setEnabled(failed);
    m_discard->setEnabled(failed);
}

QCoro::Task<void> DriveUploadsList::decide(bool send)
{
    const QListWidgetItem *current = m_list->currentItem();
    if (!current)
        co_return;
    const QString drive = current->data(driveRole).toString();
    const QString key = current->data(keyRole).toString();
    QPointer<DriveUploadsList> self = this;
    m_failure->clear();
    const std::optional<QString> failure =
        send ? co_await m_drive.retry(drive, key) : co_await m_drive.discard(drive, key);
    if (self && failure)
        self->m_failure->setText(*failure);
}

void DriveUploadsList::rebuild()
{
    const QListWidgetItem *selected = m_list->currentItem();
    const std::pair<QString, QString> wasSelected = selected
        ? std::pair{selected->data(driveRole).toString(), selected->data(keyRole).toString()}
        : std::pair<QString, QString>();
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
        item->setData(driveRole, upload.drive);
        item->setData(keyRole, upload.key);
        item->setData(failedRole, !upload.error.isEmpty());
        if (std::pair{upload.drive, upload.key} == wasSelected)
            m_list->setCurrentItem(item);
    }
    updateActions();
}

} // namespace brisquel
