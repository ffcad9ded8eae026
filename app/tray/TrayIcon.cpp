/*
 * Owns the tray icon, its context menu and the frameless panel window that holds a TrayPanel. A
 * click or double-click on the icon calls togglePanel. A focus change to any other window hides
 * the panel through focusMoved and starts a timer. That timer lets togglePanel ignore the very
 * icon click that took the focus away. placePanel sizes the panel, centres it on the icon above or
 * below it, and clamps it inside the screen.
 */
#include "app/tray/TrayIcon.h"

#include "app/model/AppModel.h"
#include "app/tray/TrayPanel.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace brisquel {

namespace {

// Gap in pixels kept between the panel and the screen edges, and between the icon and the panel.
constexpr int screenMargin = 8;
// Milliseconds after a focus-loss hide during which togglePanel will not reopen the panel.
constexpr qint64 reopenGuardMs = 300;

QIcon trayArtwork()
{
    return QIcon(QStringLiteral(":/brisquel/TrayIcon.svg"));
}

} // namespace

TrayIcon::TrayIcon(AppModel &model, QObject *parent)
    : QObject(parent), m_tray(new QSystemTrayIcon(this)), m_menu(new QMenu), m_panel(new QFrame)
{
    setObjectName(QStringLiteral("trayIcon"));

    auto *frame = static_cast<QFrame *>(m_panel);
    frame->setObjectName(QStringLiteral("trayPanel"));
    // A tool window with no frame, kept on top, so it acts like a popup without grabbing input the
    // way a real popup would.
    frame->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    frame->setWindowTitle(QStringLiteral("Brisquel"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    auto *content = new TrayPanel(model, frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize); // the panel follows its content
    layout->addWidget(content);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), frame);
    connect(escape, &QShortcut::activated, frame, &QWidget::hide);
    // A click elsewhere takes the focus away: the panel goes, as a popup would.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TrayIcon::focusMoved);

    connect(content, &TrayPanel::openMainWindowRequested, this, [this] {
        m_panel->hide();
        Q_EMIT openMainWindowRequested();
    });
    connect(content, &TrayPanel::quitRequested, this, &TrayIcon::quitRequested);

    m_menu->addAction(QStringLiteral("Open Brisquel"), this, &TrayIcon::openMainWindowRequested);
    m_menu->addAction(QStringLiteral("Settings…"), this, &TrayIcon::settingsRequested);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit"), this, &TrayIcon::quitRequested);

    m_tray->setObjectName(QStringLiteral("systemTrayIcon"));
    m_tray->setIcon(trayArtwork());
    m_tray->setToolTip(QStringLiteral("Brisquel"));
    m_tray->setContextMenu(m_menu);
    // Only the plain and double click toggle the panel; the context-menu click is left to the menu
    // set above.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    m_tray->show();
}

// The menu and the panel were created without a QObject parent, so nothing else deletes them. The
// system tray icon is a child of this object and goes with it.
TrayIcon::~TrayIcon()
{
    delete m_panel;
    delete m_menu;
}

void TrayIcon::focusMoved(QWindow *focus)
{
    if (!m_panel->isVisible() || m_panel->testAttribute(Qt::WA_WState_Hidden))
        return; // closed already, or closing
    const QWindow *panel = m_panel->windowHandle();
    // The panel's own menus take the focus for a moment; anything else is a click elsewhere.
    if (focus && (focus == panel || focus->transientParent() == panel || focus->type() == Qt::Popup))
        return;
    // Records when the panel was hidden by losing focus, for the reopen guard in togglePanel.
    m_panel->hide();
    m_hiddenByClickAt.start();
}

void TrayIcon::togglePanel()
{
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    // The click on the icon that closed the panel by taking its focus must not open it again.
    if (m_hiddenByClickAt.isValid() && m_hiddenByClickAt.elapsed() < reopenGuardMs)
        return;
    placePanel();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void TrayIcon::placePanel()
{
    // Lets the fixed-size layout settle first, so the size read next is the panel's current one.
    m_panel->adjustSize();
    const QSize size = m_panel->size();
    const QRect iconArea = m_tray->geometry();
    // When the platform reports no valid icon geometry, the cursor position is used as the anchor.
    const QPoint anchor = iconArea.isValid() ? iconArea.center() : QCursor::pos();
    const QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry().adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    // Open away from the panel edge the icon sits on.
    const bool below = anchor.y() < screen->geometry().center().y();
    QPoint topLeft(anchor.x() - size.width() / 2,
                   below ? anchor.y() + screenMargin : anchor.y() - screenMargin - size.height());
    // Keeps the panel inside the margins. qMax stops the upper bound from dropping below the lower
    // one when the panel is wider than the area. Example: a 1920-wide screen gives an area from 8
    // to 1911, and the panel is 322 wide. An anchor at x 1900 asks for 1739, which is clamped to
    // 1911 − 322 = 1589.
    topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - size.width())));
    topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() - size.height())));
    m_panel->move(topLeft);
}

} // namespace brisquel
