#pragma once

#include <QScrollArea>
#include <QString>

class QHBoxLayout;

namespace brisquel {

// The strip of crumbs above the browser's content: the bucket, then one crumb per folder of
// the prefix, each a flat button. Scrolls sideways when wider than the window, keeping the
// current folder in sight. Crumb buttons are named "crumbRoot", "crumb0", "crumb1" …
class Breadcrumbs : public QScrollArea {
    Q_OBJECT
public:
    explicit Breadcrumbs(QWidget *parent = nullptr);

    void setPath(const QString &rootLabel, const QString &prefix);

Q_SIGNALS:
    // The prefix of the crumb the user pressed; empty for the root.
    void crumbActivated(const QString &prefix);

private:
    void addCrumb(const QString &label, const QString &prefix, const QString &objectName);

    QWidget *m_strip;
    QHBoxLayout *m_layout;
};

} // namespace brisquel
