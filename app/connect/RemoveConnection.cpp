/*
 * Asks for confirmation in a non-blocking warning box that deletes itself on close. When the box
 * finishes with Remove clicked, the connection is removed from the model by id. Cancel is both the
 * default and the Escape button, so Enter or Escape keeps the connection.
 */
#include "app/connect/RemoveConnection.h"

#include "app/model/AppModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace brisquel {

QMessageBox *confirmRemoveConnection(AppModel &model, const ConnectionConfig &connection, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("removeConnectionConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // Plain text, so a connection name containing markup is shown exactly as typed.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Remove connection"));
    box->setText(QStringLiteral("Remove \u201c") + connection.name + QStringLiteral("\u201d?"));
    box->setInformativeText(QStringLiteral("Its access key and secret key are deleted from the keychain for good. "
                                           "If you keep the secret key nowhere else, you will need a new key pair "
                                           "to connect to this bucket again. The bucket itself is not touched."));
    QPushButton *confirm = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmRemove"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelRemove"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // A guarded model pointer and a copied id, because the model or the passed connection may be
    // gone by the time the box finishes.
    const QPointer<AppModel> target(&model);
    const QUuid id = connection.id;
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, target, id] {
        // Cancel, Escape and closing the box all finish it too; clickedButton tells Remove apart
        // from them.
        if (target && box->clickedButton() == confirm)
            target->removeConnection(id);
    });
    box->open();
    return box;
}

} // namespace brisquel
