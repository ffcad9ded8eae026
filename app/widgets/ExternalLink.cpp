/*
 * Asks the desktop to open a URL. When that fails, it shows a warning box that is worded for mail
 * or for web links.
 */
#include "app/widgets/ExternalLink.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace brisquel {

bool openExternally(const QUrl &url, QWidget *parent)
{
    if (QDesktopServices::openUrl(url))
        return true;
    const bool mail = url.scheme() == QLatin1String("mailto");
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("openUrlFailed"));
    // The box deletes itself once dismissed, so the caller keeps no pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(mail ? QStringLiteral("No mail program") : QStringLiteral("No web browser"));
    box->setText(mail ? QStringLiteral("No mail program opened.") : QStringLiteral("No web browser opened."));
    box->setInformativeText(
        mail ? QStringLiteral("Choose a default mail program in your desktop's settings, or copy the link instead.")
             : QStringLiteral("Choose a default web browser in your desktop's settings, or copy the link and open "
                              "it yourself."));
    // Only a web link goes into the details, where the user can copy it.
    if (!mail)
        box->setDetailedText(url.toString(QUrl::FullyEncoded));
    box->setStandardButtons(QMessageBox::Ok);
    // open() shows the box modal to its window and returns at once, so false is returned without
    // waiting for the user.
    box->open();
    return false;
}

} // namespace brisquel
