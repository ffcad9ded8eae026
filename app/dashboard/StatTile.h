#pragma once

#include <QWidget>

class QLabel;

namespace brisquel {

// One figure of the dashboard: a small title over a large value, on a rounded panel that
// stretches to share its row. Its labels are named "statTitle" and "statValue".
class StatTile : public QWidget {
    Q_OBJECT
public:
    StatTile(const QString &title, const QString &value, QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
};

} // namespace brisquel
