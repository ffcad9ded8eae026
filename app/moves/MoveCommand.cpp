/*
 * Runs a MoveJob through moveKeys with a progress dialog whose Cancel trips a CancelToken.
 * Afterwards it signals the connection's domains when anything was done, and shows a warning box
 * for whatever describeMoveReport reports. The model, parent and dialog are watched with QPointer
 * across each await, and later steps check them before use.
 */
#include "app/moves/MoveCommand.h"

#include "app/model/AppModel.h"
#include "app/moves/MoveReportText.h"
#include "core/s3/S3Client.h"

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace brisquel {

namespace {

QProgressDialog *progressDialog(MoveJob::Mode mode, QWidget *parent)
{
    auto *dialog = new QProgressDialog(parent);
    dialog->setObjectName(QStringLiteral("moveProgress"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(mode == MoveJob::Mode::move ? QStringLiteral("Moving") : QStringLiteral("Copying"));
    dialog->setLabelText(QStringLiteral("Looking for the items…"));
    dialog->setWindowModality(Qt::WindowModal);
    // With neither auto close nor auto reset, reaching the maximum leaves the dialog up until
    // runMove closes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(400); // a single file is done before it would show
    // A 0..0 range shows a busy indicator until the first progress call sets a real maximum.
    dialog->setRange(0, 0);
    dialog->setValue(0);
    return dialog;
}

void showProblems(const MoveMessage &message, MoveJob::Mode mode, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("moveProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(mode == MoveJob::Mode::move ? QStringLiteral("Move") : QStringLiteral("Copy"));
    box->setText(message.summary);
    if (!message.details.isEmpty()) {
        // The first detail is shown directly; all of them, separated by blank lines, go behind the
        // detailed text.
        box->setInformativeText(message.details.first());
        box->setDetailedText(message.details.join(QStringLiteral("\n\n")));
    }
    box->open();
}

} // namespace

QCoro::Task<std::optional<MoveReport>> runMove(AppModel &model, QUuid connectionID, MoveJob job, QWidget *parent)
{
    const QPointer<AppModel> guardModel(&model);
    const QPointer<QWidget> guardParent(parent);
    const std::shared_ptr<S3Client> client = co_await model.client(connectionID);
    // No client, or a deleted model, ends with no report.
    if (!client || !guardModel)
        co_return std::nullopt;

    // The service does the copying: many small copies at once keep a folder of thousands quick.
    job.inFlight = 16;
    const CancelToken cancel;
    const MoveJob::Mode mode = job.mode;
    const QPointer<QProgressDialog> dialog = progressDialog(mode, parent);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [cancel] { cancel.cancel(); });
    const QString verb = mode == MoveJob::Mode::move ? QStringLiteral("Moving") : QStringLiteral("Copying");
    // Called with done and total counts; it sets the maximum each time and does nothing once the
    // dialog is gone. For example, 3 of 40 on a copy reads "Copying 3 of 40…".
    job.progress = [dialog, verb](int done, int total) {
        if (!dialog)
            return;
        dialog->setMaximum(total);
        dialog->setValue(done);
        dialog->setLabelText(
            QStringLiteral("%1 %2 of %3…").arg(verb, QLocale().toString(done), QLocale().toString(total)));
    };
    const MoveReport report = co_await moveKeys(client, job, cancel);
    if (dialog)
        dialog->close();
    // The domains are signalled only when at least one item was done.
    if (guardModel && !report.done.isEmpty())
        guardModel->domains().signal(connectionID);
    if (guardParent) {
        if (const std::optional<MoveMessage> message = describeMoveReport(report, mode))
            showProblems(*message, mode, guardParent);
    }
    // The report is returned even when the parent went away and no message was shown.
    co_return report;
}

} // namespace brisquel
