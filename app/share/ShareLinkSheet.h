#pragma once

#include "core/records/RemoteItem.h"

#include <QDialog>
#include <QList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QButtonGroup;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace brisquel {

class FlashLabel;

// The sheet in which the user makes time-limited download links for one or more objects and
// copies or shares them. It never talks to storage: generate asks the owner for links of the
// chosen lifetime, and the owner hands them back with setUrls(), one per item in item order.
// Several links are shown, copied and mailed together, one per line; a copy says so briefly.
// Escape and Ctrl+W close it.
//
// Widgets: the lifetime buttons "ttl1", "ttl24", "ttl168" (hours), "createLink", "linkText",
// "copyLink", "linkCopied", "shareLink", "done".
class ShareLinkSheet : public QDialog {
    Q_OBJECT
public:
    using Generate = std::function<void(std::chrono::seconds)>;

    static constexpr int initialTtl = 168;

    ShareLinkSheet(const RemoteItem &item, Generate generate, QWidget *parent = nullptr);
    ShareLinkSheet(const QList<RemoteItem> &items, Generate generate, QWidget *parent = nullptr);

    int ttl() const { return m_ttl; }
    const QList<QUrl> &urls() const { return m_urls; }
    std::optional<QUrl> url() const; // the first link
    void setUrls(const QList<QUrl> &urls); // none: no link yet, or no client
    void setUrl(const std::optional<QUrl> &url);

private:
    void chooseTtl(int hours);
    void copyLinks();
    void sendByMail();
    QString linksText() const;

    QList<RemoteItem> m_items;
    Generate m_generate;
    QList<QUrl> m_urls;
    int m_ttl = initialTtl;

    QButtonGroup *m_ttlButtons;
    QStackedWidget *m_linkArea;
    QPushButton *m_create;
    QPlainTextEdit *m_linkText;
    FlashLabel *m_copied;
    QToolButton *m_share;
};

} // namespace brisquel
