#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>
#include <functional>

class QAbstractItemView;

namespace brisquel {

// A click on the entry that alone is selected opens its name for editing, once no second click
// made it a double click, as file managers do. Any other press, key or change of the
// selection in the meantime calls it off. (The views' own SelectedClicked trigger keeps its
// timer running across clicks on other entries and would open the name of whichever entry is
// current by then.)
class ClickToRename : public QObject {
    Q_OBJECT
public:
    ClickToRename(QAbstractItemView *view, std::function<void()> editName); // a child of the view

    bool eventFilter(QObject *watched, QEvent *event) override; // on the view and its viewport

private:
    QAbstractItemView *m_view;
    std::function<void()> m_editName;
    QTimer m_wait;
    QPersistentModelIndex m_pressed; // a press on the sole selected entry
    QPoint m_pressPosition;
};

} // namespace brisquel
