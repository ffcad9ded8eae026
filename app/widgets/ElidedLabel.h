#pragma once

#include <QWidget>

namespace brisquel {

// One line of plain text that shortens itself in the middle, with an ellipsis, when it does
// not fit, so that both the start of a key and its file extension stay visible. The full text
// is the tooltip and the accessible name.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace brisquel
