/*
 * Lists a bucket's unfinished multipart uploads and offers to abort them. load gets the
 * connection's client, then starts an UnfinishedUploadsLoad whose loaded or failed signal fills
 * m_uploads or m_error; showUploads rebuilds the rows from m_uploads, and showStatus sets the
 * spinner, error and buttons from the flags, the error and the list. The counter m_loads makes an
 * earlier load give up once stop or a newer load has run. Aborting goes through a confirmation
 * box, aborts the chosen uploads in turn and reloads when all succeed.
 */
#include "app/dashboard/UnfinishedUploadsSection.h"

#include "app/dashboard/UnfinishedUploadRow.h"
#include "app/format/DisplayFormat.h"
#include "app/format/ErrorText.h"
#include "app/model/AppModel.h"
#include "app/widgets/BusySpinner.h"
#include "app/widgets/ErrorLabel.h"
#include "app/widgets/TextStyle.h"
#include "core/s3/S3Client.h"
#include "core/upload/SavedUploads.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace brisquel {

namespace {

// The clients of every connection but one; a null entry for a connection without one.
QCoro::Task<QList<std::shared_ptr<S3Client>>> clientsBesides(AppModel &model, QUuid connectionID)
{
    QList<std::shared_ptr<S3Client>> clients;
    const QList<ConnectionConfig> connections = model.connections();
    for (const ConnectionConfig &connection : connections) {
        if (connection.id != connectionID)
            clients.append(co_await model.client(connection.id));
    }
    co_return clients;
}

QString uploadCount(qsizetype count)
{
    // One is spelled out; every other count, zero included, takes the plural with the locale's
    // digit grouping, so 1200 reads as 1,200 in an English locale.
    return count == 1 ? QStringLiteral("1 unfinished upload")
                      : QStringLiteral("%1 unfinished uploads").arg(QLocale().toString(count));
}

} // namespace

UnfinishedUploadsSection::UnfinishedUploadsSection(const QUuid &connectionID, AppModel &model, QWidget *parent)
    : QWidget(parent), m_connectionID(connectionID), m_model(model), m_now(QDateTime::currentDateTimeUtc())
{
    m_busy = new QWidget(this);
    m_busy->setObjectName(QStringLiteral("unfinishedBusy"));
    TextStyle::apply(m_busy, TextStyle::callout);
    auto *busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(new BusySpinner(m_busy));
    m_busyText = new QLabel(m_busy);
    busyLayout->addWidget(m_busyText, 1);

    m_errorLabel = newErrorLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("unfinishedError"));

    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("unfinishedRows"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);

    m_none = new QLabel(QStringLiteral("No unfinished uploads in this bucket."), this);
    m_none->setObjectName(QStringLiteral("noUnfinishedUploads"));
    TextStyle::apply(m_none, TextStyle::callout);
    TextStyle::setSecondary(m_none);

    m_abortThisDevice = new QPushButton(QStringLiteral("Abort Those from This Device…"), this);
    m_abortThisDevice->setObjectName(QStringLiteral("abortThisDevice"));
    connect(m_abortThisDevice, &QPushButton::clicked, this, [this] { confirmAbort(Scope::thisDevice); });
    m_abortAll = new QPushButton(QStringLiteral("Abort All…"), this);
    m_abortAll->setObjectName(QStringLiteral("abortAll"));
    connect(m_abortAll, &QPushButton::clicked, this, [this] { confirmAbort(Scope::all); });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_abortThisDevice);
    buttons->addWidget(m_abortAll);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_busy);
    layout->addWidget(m_errorLabel);
    layout->addWidget(rows);
    layout->addWidget(m_none);
    layout->addLayout(buttons);

    showUploads();
    showStatus();
}

UnfinishedUploadsSection::~UnfinishedUploadsSection()
{
    // Deleting the load first keeps it from signalling into a section being destroyed; cancelling
    // m_aborts, which each abort holds a copy of, makes a running abort return without touching
    // this section.
    stop();
    m_aborts.cancel();
}

QCoro::Task<void> UnfinishedUploadsSection::load()
{
    const QPointer<UnfinishedUploadsSection> self(this);
    stop();
    // stop and this line both bump m_loads, so a load stays current only if nothing ran in
    // between: from 0, stop makes 1 and asked is 2; a stop during the await makes 3, and this call
    // returns.
    const int asked = ++m_loads;
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    // Stopped, or asked again, while the keychain answered.
    if (!self || !client || m_loads != asked)
        co_return;
    m_loading = true;
    m_error.reset();
    showStatus();
    // Parented to the section so it goes with it; the callback captures the model by pointer and
    // the id by value, because the load calls it after this function has moved on.
    auto *load = new UnfinishedUploadsLoad(
        client, m_model.shared().uploadsDirectory(),
        [model = &m_model, id = m_connectionID] { return clientsBesides(*model, id); }, this);
    connect(load, &UnfinishedUploadsLoad::loaded, this, &UnfinishedUploadsSection::onLoaded);
    connect(load, &UnfinishedUploadsLoad::failed, this, &UnfinishedUploadsSection::onFailed);
    // Both are emitted from inside the load's coroutine, which no longer needs the load after.
    connect(load, &UnfinishedUploadsLoad::loaded, load, &QObject::deleteLater);
    connect(load, &UnfinishedUploadsLoad::failed, load, &QObject::deleteLater);
    m_load = load;
    load->start();
}

void UnfinishedUploadsSection::stop()
{
    // Bumped even with no load running, so a load still awaiting its client gives up too.
    ++m_loads;
    if (!m_load)
        return;
    delete m_load.data(); // aborts its request in flight; a stopped load reports nothing more
    m_loading = false;
    showStatus();
}

void UnfinishedUploadsSection::setNow(const QDateTime &now)
{
    // m_now is kept so rows that showUploads builds later start from the same moment.
    m_now = now;
    for (UnfinishedUploadRow *row : m_rows->parentWidget()->findChildren<UnfinishedUploadRow *>())
        row->setNow(now);
}

void UnfinishedUploadsSection::onLoaded(const QList<HeldUpload> &uploads)
{
    m_loading = false;
    m_uploads = uploads;
    showUploads();
    showStatus();
}

void UnfinishedUploadsSection::onFailed(const QString &message)
{
    m_loading = false;
    m_error = message;
    showStatus();
}

QList<HeldUpload> UnfinishedUploadsSection::inScope(Scope scope) const
{
    QList<HeldUpload> chosen = m_uploads;
    // Uploads without a progress file were not started on this device, so they fall outside its
    // scope.
    if (scope == Scope::thisDevice)
        chosen.removeIf([](const HeldUpload &held) { return !held.progressFile; });
    return chosen;
}

void UnfinishedUploadsSection::confirmAbort(Scope scope)
{
    const QList<HeldUpload> chosen = inScope(scope);
    // A request while a confirmation is held, or for a scope with nothing in it, does nothing.
    if (m_confirmation || chosen.isEmpty())
        return;
    qint64 bytes = 0;
    for (const HeldUpload &held : chosen)
        bytes += held.bytes;

    // Shown with open(), which is window-modal and returns at once, so a load keeps running; the
    // box deletes itself when closed.
    auto *box = new QMessageBox(this);
    m_confirmation = box;
    box->setObjectName(QStringLiteral("abortConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Abort Uploads"));
    box->setText(scope == Scope::thisDevice
                     ? QStringLiteral("Abort %1 started on this device?").arg(uploadCount(chosen.size()))
                     : QStringLiteral("Abort %1 in this bucket?").arg(uploadCount(chosen.size())));
    box->setInformativeText(
        QStringLiteral("Their parts, %1 in all, are deleted from the bucket, and they cannot be resumed. ")
            .arg(DisplayFormat::byteCount(bytes))
        + (scope == Scope::thisDevice
               ? QStringLiteral("An upload still running here fails.")
               : QStringLiteral("An upload still running here, or in another app or on another device, fails.")));
    QPushButton *confirm = box->addButton(QStringLiteral("Abort Uploads"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmAbort"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelAbort"));
    // Cancel takes Enter and Escape, so neither key aborts.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The chosen list is captured as it stood when the box opened, so a reload while it is up does
    // not change what is aborted.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, chosen] {
        if (box->clickedButton() == confirm)
            abort(chosen);
    });
    box->open();
}

QCoro::Task<void> UnfinishedUploadsSection::abort(QList<HeldUpload> uploads)
{
    const QPointer<UnfinishedUploadsSection> self(this);
    // Copied before the await, so the destructor's cancel still reaches this call after the
    // section is gone.
    const CancelToken cancel = m_aborts;
    const std::shared_ptr<S3Client> client = co_await m_model.client(m_connectionID);
    if (!self || !client)
        co_return;
    // Stops any load first, so its listing cannot overwrite the state while uploads are being
    // aborted.
    stop();
    m_aborting = true;
    m_error.reset();
    showStatus();

    QSet<QString> aborted;
    QList<SavedUpload> forgotten;
    std::optional<QString> failure;
    // Aborts in turn; an upload already gone counts as aborted, and the first other error ends the
    // loop, leaving later uploads untouched and their progress files kept.
    for (const HeldUpload &held : std::as_const(uploads)) {
        try {
            co_await client->abortMultipart(held.upload.key, held.upload.uploadId, cancel);
        } catch (const StorageError &error) {
            if (!S3Client::isUploadGone(error)) {
                failure = userMessage(error);
                break;
            }
        }
        aborted.insert(held.upload.uploadId);
        if (held.progressFile)
            forgotten.append({*held.progressFile, held.upload.uploadId});
    }
    // Named: GCC 12 destroys a temporary closure inside a co_await twice.
    const auto forget = [forgotten] {
        for (const SavedUpload &saved : forgotten)
            saved.forget();
    };
    // Removes the gathered progress files on a worker thread, even when the loop ended on an
    // error.
    co_await QtConcurrent::run(forget);
    if (cancel.isCancelled() || !self)
        co_return;

    m_aborting = false;
    // All aborted: a fresh listing replaces the list. On failure the aborted ones are dropped from
    // the kept list and the error shown, so the uploads not reached stay offered.
    if (!failure) {
        load();
        co_return;
    }
    m_uploads.removeIf([&](const HeldUpload &held) { return aborted.contains(held.upload.uploadId); });
    m_error = failure;
    showUploads();
    showStatus();
}

void UnfinishedUploadsSection::showUploads()
{
    // takeAt(0) until null empties the layout, deleting each old row and its layout item.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HeldUpload &held : std::as_const(m_uploads)) {
        auto *row = new UnfinishedUploadRow(held);
        row->setObjectName(QStringLiteral("unfinishedUpload"));
        row->setNow(m_now);
        m_rows->addWidget(row);
    }
    m_rows->parentWidget()->setVisible(!m_uploads.isEmpty());
    m_none->setVisible(m_uploads.isEmpty());
}

void UnfinishedUploadsSection::showStatus()
{
    m_busy->setVisible(m_loading || m_aborting);
    m_busyText->setText(m_aborting ? QStringLiteral("Aborting uploads")
                                   : QStringLiteral("Looking for unfinished uploads"));
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // Both buttons are off during an abort; the device button needs at least one upload with a
    // progress file, the other any upload at all.
    m_abortThisDevice->setEnabled(!m_aborting && !inScope(Scope::thisDevice).isEmpty());
    m_abortAll->setEnabled(!m_aborting && !m_uploads.isEmpty());
}

} // namespace brisquel
