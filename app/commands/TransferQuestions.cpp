/*
 * Asks the two transfer questions in window-modal message boxes and maps the clicked button to an
 * answer. Each box comes from questionBox, is opened without blocking, and the coroutine waits for
 * its finished signal. After resuming, the box is reached only through a QPointer, because its
 * parent may have taken it down meanwhile. The clicked button is compared with the pointers of the
 * buttons added, and the box is deleted only after that.
 */
#include "app/commands/TransferQuestions.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace brisquel::TransferQuestions {

namespace {

// The object name lets the button be found with findChild.
QPushButton *addButton(QMessageBox &box, const QString &text, QMessageBox::ButtonRole role, const char *name)
{
    QPushButton *button = box.addButton(text, role);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The box is the parent's child, so it goes with the screen; the asking coroutine then never
// resumes, which is what a screen that is gone wants. It is deleted once its answer is read:
// the signal resumes the coroutine by a queued call, which a box deleted on close would miss.
QMessageBox *questionBox(QWidget *parent, const char *name)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setIcon(QMessageBox::Question);
    // Plain text, so a file name containing markup characters shows as typed.
    box->setTextFormat(Qt::PlainText);
    // Window-modal blocks only the parent's window, not the rest of the application.
    box->setWindowModality(Qt::WindowModal);
    return box;
}

} // namespace

QCoro::Task<ExistingKeys> askExistingKeys(QWidget *parent, int count, QString firstName)
{
    QMessageBox *box = questionBox(parent, "existingKeysQuestion");
    box->setWindowTitle(QStringLiteral("Replace Files"));
    box->setText(count == 1 ? QStringLiteral("“%1” is in the bucket already.").arg(firstName)
                            : QStringLiteral("%1 of these files are in the bucket already.").arg(count));
    box->setInformativeText(QStringLiteral("Replacing them overwrites what the bucket holds."));
    QPushButton *replace = addButton(*box, QStringLiteral("Replace all"), QMessageBox::DestructiveRole, "replaceAll");
    QPushButton *skip = addButton(*box, QStringLiteral("Skip existing"), QMessageBox::AcceptRole, "skipExisting");
    QPushButton *cancel = addButton(*box, QStringLiteral("Cancel"), QMessageBox::RejectRole, "cancelUpload");
    // Enter skips rather than overwrites.
    box->setDefaultButton(skip);
    box->setEscapeButton(cancel);
    const QPointer<QMessageBox> guard(box);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    // With the box gone, clicked stays null and the answer falls through to cancel.
    QAbstractButton *clicked = guard ? guard->clickedButton() : nullptr;
    if (guard)
        guard->deleteLater();
    // Any close other than the three buttons, such as the title bar, lands on cancel.
    if (clicked == replace)
        co_return ExistingKeys::replaceAll;
    if (clicked == skip)
        co_return ExistingKeys::skipExisting;
    co_return ExistingKeys::cancel;
}

QCoro::Task<LocalFileAnswer> askLocalFile(QWidget *parent, QString path, int remaining)
{
    const QFileInfo file(path);
    QMessageBox *box = questionBox(parent, "localFileQuestion");
    box->setWindowTitle(QStringLiteral("File Exists"));
    box->setText(QStringLiteral("“%1” exists in “%2” already.")
                     .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
    box->setInformativeText(QStringLiteral("Replace it with the downloaded file, skip this file, or keep both?"));
    QPushButton *replace = addButton(*box, QStringLiteral("Replace"), QMessageBox::DestructiveRole, "replaceFile");
    QPushButton *skip = addButton(*box, QStringLiteral("Skip"), QMessageBox::RejectRole, "skipFile");
    QPushButton *keepBoth = addButton(*box, QStringLiteral("Keep both"), QMessageBox::AcceptRole, "keepBothFiles");
    box->setDefaultButton(keepBoth);
    box->setEscapeButton(skip);
    // The check box exists only when conflicts remain; without it, applyToAll stays false.
    if (remaining > 0) {
        auto *all = new QCheckBox(QStringLiteral("Apply to all"), box);
        all->setObjectName(QStringLiteral("applyToAll"));
        box->setCheckBox(all);
    }
    const QPointer<QMessageBox> guard(box);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    // Returned as is when the box is gone: skip, not for all.
    LocalFileAnswer answer;
    if (!guard)
        co_return answer;
    QAbstractButton *clicked = guard->clickedButton();
    // Escape clicks skip; any other close also ends as skip.
    answer.choice = clicked == replace ? LocalFile::replace
        : clicked == keepBoth          ? LocalFile::keepBoth
                                       : LocalFile::skip;
    answer.applyToAll = guard->checkBox() && guard->checkBox()->isChecked();
    guard->deleteLater();
    co_return answer;
}

} // namespace brisquel::TransferQuestions
