/*
 * Builds and opens the About window, a dialog that deletes itself once closed. An icon sits beside
 * a column with the name, version, summary, support, privacy and feedback links, and a licence
 * line. A link click is passed to openExternally.
 */
#include "app/shell/AboutBox.h"

#include "app/settings/SettingsView.h"
#include "app/widgets/ExternalLink.h"
#include "app/widgets/Sheet.h"
#include "app/widgets/TextStyle.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisquel {

namespace {

// Escapes the encoded URL for the href attribute; the text goes in as it is, so callers pass plain
// words.
QString linkHtml(const QUrl &url, const QString &text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text);
}

} // namespace

QDialog *showAbout(QWidget *parent)
{
    auto *box = new QDialog(parent);
    box->setObjectName(QStringLiteral("aboutBox"));
    // The dialog frees itself on close, so the returned pointer is good only until the user closes
    // it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Brisquel"));
    closeOnEscapeAndCtrlW(box);

    auto *icon = new QLabel(box);
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    auto *name = new QLabel(QStringLiteral("Brisquel"), box);
    TextStyle::apply(name, TextStyle::title2);
    const QString version = QApplication::applicationVersion();
    // With no application version set the label reads "Beta"; with "1.2" it reads "Version 1.2
    // (beta)".
    auto *versionLabel =
        new QLabel(version.isEmpty() ? QStringLiteral("Beta") : QStringLiteral("Version %1 (beta)").arg(version), box);
    versionLabel->setObjectName(QStringLiteral("aboutVersion"));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *summary = new QLabel(QStringLiteral("Your S3-compatible buckets as folders: browse, upload, download "
                                              "and share links."),
                               box);
    summary->setWordWrap(true);
    auto *license = new QLabel(QStringLiteral("Proprietary software by Pelmorasket, under the licence terms that "
                                              "came with it."),
                               box);
    license->setObjectName(QStringLiteral("aboutLicense"));
    license->setWordWrap(true);
    TextStyle::apply(license, TextStyle::caption);
    TextStyle::setSecondary(license);
    // The three links join with a middle dot into one rich-text label, so a single linkActivated
    // handler serves them all.
    auto *links = new QLabel(QStringList{linkHtml(SettingsView::supportURL, QStringLiteral("Support")),
                                         linkHtml(SettingsView::privacyURL, QStringLiteral("Privacy policy")),
                                         linkHtml(SettingsView::feedbackURL, QStringLiteral("Send feedback"))}
                                 .join(QStringLiteral(" \u00b7 ")),
                             box);
    links->setObjectName(QStringLiteral("aboutLinks"));
    links->setTextFormat(Qt::RichText);
    links->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(links, &QLabel::linkActivated, box,
                     [box](const QString &link) { openExternally(QUrl(link), box); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
    // The Close button reports rejected, which closes the dialog; the delete-on-close flag then
    // destroys it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(name);
    text->addWidget(versionLabel);
    text->addSpacing(6);
    text->addWidget(summary);
    text->addWidget(links);
    text->addSpacing(6);
    text->addWidget(license);
    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon);
    body->addLayout(text, 1);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addLayout(body);
    layout->addWidget(buttons);
    box->setFixedWidth(420);
    // open() shows the dialog window-modal over parent and returns at once, so the caller gets the
    // box while it is still showing.
    box->open();
    return box;
}

} // namespace brisquel
