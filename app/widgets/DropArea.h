#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

namespace brisquel {

// A dashed, rounded target for files dragged from the file manager, with a label in its
// middle. It takes any drag that carries local files and passes their locations on.
class DropArea : public QWidget {
    Q_OBJECT
public:
    explicit DropArea(QWidget *parent = nullptr);

    // True while files are dragged over the area.
    bool isTargeted() const { return m_targeted; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void filesDropped(const QList<QUrl> &files);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setTargeted(bool targeted);

    bool m_targeted = false;
};

} // namespace brisquel
