/*
 * Builds a dialog that asks its owner for expiring links and then shows, copies or mails them. The
 * constructor lays out a stacked area: page 0 holds the create button, and page 1 holds the link
 * text with the copy and share buttons. setUrls is called by the owner with the links it made; it
 * fills the text and picks the page. The chosen lifetime lives in m_ttl, which the create button
 * and each change of lifetime pass to the generate callback. Copy, mail and browser all read
 * m_urls and do nothing while it is empty.
 */
#include "app/share/ShareLinkSheet.h"

#include "app/format/ItemPresentation.h"
#include "app/widgets/ExternalLink.h"
#include "app/widgets/FlashLabel.h"
#include "app/widgets/Sheet.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace brisquel {

namespace {

// One lifetime button: its caption and its length in hours. The hours are also the button's id in
// the group and the suffix of its object name, as in "ttl24".
struct Lifetime {
    const char *label;
    int hours;
};
constexpr Lifetime lifetimes[] = {{"1 hour", 1}, {"1 day", 24}, {"7 days", 168}};

// What the sheet shares: the one file's name, or how many files.
QString sharedName(const QList<RemoteItem> &items)
{
    // Two or more items give a count, e.g. three items give "3 files"; an empty list gives "0
    // files".
    if (items.size() == 1)
        return ItemPresentation::displayName(items.first().name());
    return QString::number(items.size()) + QStringLiteral(" files");
}

} // namespace

// Wraps the one item in a list so that both constructors share one layout.
ShareLinkSheet::ShareLinkSheet(const RemoteItem &item, Generate generate, QWidget *parent)
    : ShareLinkSheet(QList<RemoteItem>{item}, std::move(generate), parent)
{
}

ShareLinkSheet::ShareLinkSheet(const QList<RemoteItem> &items, Generate generate, QWidget *parent)
    : QDialog(parent), m_items(items), m_generate(std::move(generate)), m_ttlButtons(new QButtonGroup(this)),
      m_linkArea(new QStackedWidget(this)),
      m_create(new QPushButton(items.size() == 1 ? QStringLiteral("Create link") : QStringLiteral("Create links"))),
      m_linkText(new QPlainTextEdit), m_copied(new FlashLabel), m_share(new QToolButton)
{
    setObjectName(QStringLiteral("shareLinkSheet"));
    const QString name = sharedName(items);
    setWindowTitle(QStringLiteral("Share ") + name);
    closeOnEscapeAndCtrlW(this);
    setMinimumWidth(380);

    auto *title = new QLabel(QStringLiteral("Share ") + name);
    title->setObjectName(QStringLiteral("shareTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);

    auto *expiresLabel = new QLabel(QStringLiteral("Link expires in"));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(expiresLabel);
    segments->addSpacing(12);
    // Only the button whose hours equal m_ttl starts checked (168 at first, so "7 days"). The
    // group's ids are the hours, so idClicked hands chooseTtl the hours directly.
    for (const Lifetime &lifetime : lifetimes) {
        auto *button = new QPushButton(QString::fromLatin1(lifetime.label));
        button->setObjectName(QStringLiteral("ttl") + QString::number(lifetime.hours));
        button->setCheckable(true);
        button->setChecked(lifetime.hours == m_ttl);
        button->setAutoDefault(false);
        m_ttlButtons->addButton(button, lifetime.hours);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    m_ttlButtons->setExclusive(true);
    // The buddy is the initially checked button, looked up by its hours id.
    expiresLabel->setBuddy(m_ttlButtons->button(m_ttl));
    connect(m_ttlButtons, &QButtonGroup::idClicked, this, &ShareLinkSheet::chooseTtl);

    m_create->setObjectName(QStringLiteral("createLink"));
    m_create->setDefault(true);
    // Hours convert to the seconds the callback takes without loss, e.g. 168 hours arrive as
    // 604800 seconds.
    connect(m_create, &QPushButton::clicked, this, [this] { m_generate(std::chrono::hours(m_ttl)); });
    auto *createPage = new QWidget;
    auto *createLayout = new QHBoxLayout(createPage);
    createLayout->setContentsMargins(0, 0, 0, 0);
    createLayout->addWidget(m_create);
    createLayout->addStretch(1);

    // A link has no spaces to wrap at; a read-only text box wraps anywhere and stays selectable.
    m_linkText->setObjectName(QStringLiteral("linkText"));
    m_linkText->setReadOnly(true);
    m_linkText->setFrameShape(QFrame::NoFrame);
    m_linkText->setWordWrapMode(QTextOption::WrapAnywhere);
    m_linkText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_linkText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linkText->setFont(TextStyle::scaled(font(), 0.88));
    m_linkText->viewport()->setAutoFillBackground(false);
    QPalette linkPalette = m_linkText->palette();
    QColor secondary = linkPalette.color(QPalette::Text);
    secondary.setAlphaF(0.62);
    linkPalette.setColor(QPalette::Text, secondary);
    m_linkText->setPalette(linkPalette);
    // At most three lines show; a longer link scrolls.
    m_linkText->document()->setDocumentMargin(0);
    // The height is three line spacings plus both frame edges, rounded up: a 15.2-pixel line
    // spacing with no frame gives ceil(45.6) = 46 pixels.
    m_linkText->setFixedHeight(qCeil(3 * QFontMetricsF(m_linkText->font()).lineSpacing())
                               + 2 * m_linkText->frameWidth());

    auto *copy = new QPushButton(SystemIcon::icon(QStringLiteral("doc.on.doc")),
                                 m_items.size() == 1 ? QStringLiteral("Copy link") : QStringLiteral("Copy links"));
    copy->setObjectName(QStringLiteral("copyLink"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &ShareLinkSheet::copyLinks);
    m_copied->setObjectName(QStringLiteral("linkCopied"));

    // The desktop has no share sheet; mail and the web browser are its ways to pass a link on.
    m_share->setObjectName(QStringLiteral("shareLink"));
    m_share->setText(QStringLiteral("Share"));
    m_share->setIcon(SystemIcon::icon(QStringLiteral("square.and.arrow.up")));
    m_share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_share->setPopupMode(QToolButton::InstantPopup);
    auto *shareMenu = new QMenu(m_share);
    shareMenu->setObjectName(QStringLiteral("shareMenu"));
    QAction *email = shareMenu->addAction(QStringLiteral("Send by email"), this, &ShareLinkSheet::sendByMail);
    email->setObjectName(QStringLiteral("shareByEmail"));
    // Several links would open as many tabs; the browser is for one.
    QAction *browser = shareMenu->addAction(QStringLiteral("Open in web browser"), this, [this] {
        // The action is hidden for several items, and with no link yet m_urls is empty; in both
        // cases a click opens nothing.
        if (m_urls.size() == 1)
            openExternally(m_urls.first(), this);
    });
    browser->setObjectName(QStringLiteral("shareInBrowser"));
    browser->setVisible(m_items.size() == 1);
    m_share->setMenu(shareMenu);

    auto *linkPage = new QWidget;
    auto *linkLayout = new QVBoxLayout(linkPage);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(8);
    linkLayout->addWidget(m_linkText);
    auto *linkButtons = new QHBoxLayout;
    linkButtons->addWidget(copy);
    linkButtons->addWidget(m_share);
    linkButtons->addWidget(m_copied);
    linkButtons->addStretch(1);
    linkLayout->addLayout(linkButtons);

    // setUrls switches pages by index, so the create page must be added first and the link page
    // second.
    m_linkArea->addWidget(createPage);
    m_linkArea->addWidget(linkPage);

    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(done);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addLayout(segments);
    layout->addWidget(m_linkArea);
    layout->addLayout(bottom);
    // Starts with no link, which shows the create page and sizes the stack to it.
    setUrl(std::nullopt);
}

std::optional<QUrl> ShareLinkSheet::url() const
{
    // The first link; with several items that is the first item's.
    return m_urls.isEmpty() ? std::nullopt : std::optional<QUrl>(m_urls.first());
}

void ShareLinkSheet::setUrl(const std::optional<QUrl> &url)
{
    // An empty optional clears the links, the same as setUrls with an empty list.
    setUrls(url ? QList<QUrl>{*url} : QList<QUrl>());
}

QString ShareLinkSheet::linksText() const
{
    QStringList lines;
    for (const QUrl &link : m_urls)
        lines.append(link.toString(QUrl::FullyEncoded));
    return lines.join(QLatin1Char('\n'));
}

void ShareLinkSheet::setUrls(const QList<QUrl> &urls)
{
    m_urls = urls;
    if (!urls.isEmpty()) {
        m_linkText->setPlainText(linksText());
        // Any non-empty list, even of several links, shows the link page. An empty list empties
        // the text and returns to the create button.
        m_linkArea->setCurrentIndex(1);
    } else {
        m_linkText->clear();
        m_linkArea->setCurrentIndex(0);
    }
    // The stack is as tall as its taller page; only the page shown counts.
    for (int i = 0; i < m_linkArea->count(); ++i)
        m_linkArea->widget(i)->setSizePolicy(
            QSizePolicy::Preferred, i == m_linkArea->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Both the stack and the dialog resize, so going back from the taller link page to the create
    // page shrinks the sheet.
    m_linkArea->adjustSize();
    adjustSize();
}

void ShareLinkSheet::chooseTtl(int hours)
{
    // Clicking the lifetime already in use asks for nothing. Any other lifetime asks at once for
    // new links, even before a first link was made.
    if (hours == m_ttl)
        return;
    m_ttl = hours;
    m_generate(std::chrono::hours(hours));
}

void ShareLinkSheet::copyLinks()
{
    // With no links the clipboard is left untouched and no notice flashes.
    if (m_urls.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(linksText());
    m_copied->flash(m_urls.size() == 1 ? QStringLiteral("Link copied") : QStringLiteral("Links copied"));
}

void ShareLinkSheet::sendByMail()
{
    if (m_urls.isEmpty())
        return;
    // Encoded by hand: the links' own escapes ("%2F") must reach the mail as written.
    const QByteArray mail = "mailto:?subject=" + QUrl::toPercentEncoding(sharedName(m_items))
        + "&body=" + QUrl::toPercentEncoding(linksText());
    // toPercentEncoding turns each "%" into "%25", so a "%2F" in a link enters the body as "%252F"
    // and decodes back to "%2F" in the mail. The message gets the shared name as subject and no
    // recipient.
    openExternally(QUrl::fromEncoded(mail, QUrl::StrictMode), this);
}

} // namespace brisquel
