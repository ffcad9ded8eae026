/*
 * Wraps one content widget in a window-modal dialog that deletes itself when closed, and adds
 * Escape and Ctrl+W shortcuts that close a window.
 */
#include "app/widgets/Sheet.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace brisquel {

Sheet::Sheet(QWidget *content, const QString &title, QSize minimumSize, QWidget *parent)
    : QDialog(parent), m_content(content)
{
    // The content is made a child through the layout, so closing deletes it together with the
    // dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setMinimumSize(minimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    closeOnEscapeAndCtrlW(this);
}

void closeOnEscapeAndCtrlW(QWidget *window)
{
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, window);
        // Each shortcut belongs to the window, so it fires only while that window is active and
        // goes away with it.
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

} // namespace brisquel
