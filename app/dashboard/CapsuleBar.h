#pragma once

#include <QWidget>

namespace brisquel {

// A 10-pixel-high track with a capsule in the accent colour from its leading edge, as long
// as the given share of the track and never shorter than 4 pixels, so an empty share still shows.
class CapsuleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 10;
    static constexpr int minimumCapsule = 4;

    explicit CapsuleBar(QWidget *parent = nullptr);

    double share() const { return m_share; }
    void setShare(double share);
    // The capsule's length at the track's current width.
    qreal capsuleWidth() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_share = 0;
};

} // namespace brisquel
