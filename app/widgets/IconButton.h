#pragma once

#include <QIcon>
#include <QToolButton>

namespace brisquel {

// A flat button that shows only an icon. Its label is not drawn but is what assistive
// technologies read and what the tooltip says.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(const QIcon &icon, const QString &label, QWidget *parent = nullptr);
};

} // namespace brisquel
