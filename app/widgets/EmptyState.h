#pragma once

#include <QWidget>

class QLabel;

namespace brisquel {

// A centred placeholder for a content area with nothing to show: an icon, a title and an
// optional description. Its labels are named "emptyTitle" and "emptyDescription".
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);

    // symbolicIcon is a SystemIcon name; an empty description hides its label.
    void setContent(const QString &title, const QString &symbolicIcon, const QString &description);

    QString title() const;
    QString description() const;

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace brisquel
