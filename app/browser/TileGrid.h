#pragma once

#include <QListView>

namespace brisquel {

// The browser's grid: tiles of at least the tile's width in as many columns as fit, the
// columns sharing the spare width, inset from the edges. Lays out large folders lazily.
class TileGrid : public QListView {
    Q_OBJECT
public:
    static constexpr int inset = 12;
    static constexpr int rowSpacing = 8;

    explicit TileGrid(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitColumns();
};

} // namespace brisquel
