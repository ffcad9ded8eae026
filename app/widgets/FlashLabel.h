#pragma once

#include <QLabel>

class QTimer;

namespace brisquel {

// A short confirmation ("Link copied") that shows beside what the user did and goes away by
// itself. It keeps its place in the layout while hidden, so nothing moves when it comes and goes.
class FlashLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int shownMs = 2000;

    explicit FlashLabel(QWidget *parent = nullptr);

    // Shows text for shownMs, again from the start when it already shows.
    void flash(const QString &text);

private:
    QTimer *m_hide;
};

} // namespace brisquel
