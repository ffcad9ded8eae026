#pragma once

#include <QDialog>

namespace brisquel {

// A dialog over its parent's window that holds one screen, modal to that window only, like a
// sheet. Escape and Ctrl+W close it; it deletes itself, and with it the screen, once closed.
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(QWidget *content, const QString &title, QSize minimumSize, QWidget *parent);

    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

// Escape and Ctrl+W close window, as they close sheets and viewers across the desktop.
void closeOnEscapeAndCtrlW(QWidget *window);

} // namespace brisquel
