#pragma once

#include "core/records/RemoteItem.h"

#include <QDialog>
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

// The sheet in which the user makes a time-limited download link for one object and copies
// or shares it. It never talks to storage: generate asks the owner for a link of the chosen
// lifetime, and the owner hands the link back with setUrl().
//
// Widgets: the lifetime buttons "ttl1", "ttl24", "ttl168" (hours), "createLink", "linkText",
// "copyLink", "shareLink", "done".
class ShareLinkSheet : public QDialog {
    Q_OBJECT
public:
    using Generate = std::function<void(std::chrono::seconds)>;

    static constexpr int initialTtl = 168;

    ShareLinkSheet(const RemoteItem &item, Generate generate, QWidget *parent = nullptr);

    int ttl() const { return m_ttl; }
    const std::optional<QUrl> &url() const { return m_url; }
    void setUrl(const std::optional<QUrl> &url);

private:
    void chooseTtl(int hours);
    void copyLink() const;

    RemoteItem m_item;
    Generate m_generate;
    std::optional<QUrl> m_url;
    int m_ttl = initialTtl;

    QButtonGroup *m_ttlButtons;
    QStackedWidget *m_linkArea;
    QPushButton *m_create;
    QPlainTextEdit *m_linkText;
    QToolButton *m_share;
};

} // namespace brisquel
