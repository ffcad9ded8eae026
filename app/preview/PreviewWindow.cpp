/*
 * Implements a top-level preview window whose stacked pages show an image, text, download progress
 * or file facts. showProgress shows the progress page and polls the progress handle on a timer.
 * setContent shows the loaded image or text, and hands other kinds to showFacts. Each of these
 * calls records the item, and leaving the progress page stops the timer and drops the handle. The
 * window emits cancelRequested, downloadRequested with the recorded item, and closed. It places
 * itself over its parent on its first show and rescales the image on every resize.
 */
#include "app/preview/PreviewWindow.h"

#include "app/format/DisplayFormat.h"
#include "app/format/ItemPresentation.h"
#include "app/preview/PreviewPlacement.h"
#include "app/widgets/Sheet.h"
#include "app/widgets/SystemIcon.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brisquel {

namespace {

QLabel *centredLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Used both as the starting size and as the wanted size when the window is first placed.
const QSize wantedSize(720, 540);

} // namespace

// Qt::Window makes this a separate top-level window even with a parent; the parent serves for
// ownership and placement.
PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_pages(new QStackedWidget(this)), m_imageLabel(new QLabel),
      m_text(new QPlainTextEdit), m_progressTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("previewWindow"));
    m_imageLabel->setObjectName(QStringLiteral("previewImage"));
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(1, 1);
    // The ignored size policy and tiny minimum let the label shrink below its pixmap. Without them
    // a large pixmap would force the window to grow, and fitImage could never scale it down.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setFrameShape(QFrame::NoFrame);
    m_pages->addWidget(m_imageLabel);
    m_pages->addWidget(m_text);
    m_pages->addWidget(buildProgressPage());
    m_pages->addWidget(buildFactsPage());

    // Progress is polled every 100 ms rather than pushed; each tick reads the handle's fraction.
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &PreviewWindow::showProgressValue);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    resize(wantedSize);
    closeOnEscapeAndCtrlW(this);
}

QWidget *PreviewWindow::buildProgressPage()
{
    m_progressPage = new QWidget;
    m_progressPage->setObjectName(QStringLiteral("previewProgress"));
    m_progressName = centredLabel(m_progressPage);
    m_progressBar = new QProgressBar(m_progressPage);
    m_progressBar->setObjectName(QStringLiteral("previewProgressBar"));
    // The 0–1000 range gives tenth-of-a-percent steps. showProgressValue scales the fraction by
    // the maximum and truncates, e.g. 0.4567 gives 456.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(320);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_progressPage);
    cancel->setObjectName(QStringLiteral("previewCancel"));
    connect(cancel, &QPushButton::clicked, this, &PreviewWindow::cancelRequested);
    auto *layout = new QVBoxLayout(m_progressPage);
    layout->addStretch();
    layout->addWidget(m_progressName);
    layout->addWidget(m_progressBar, 0, Qt::AlignCenter);
    layout->addWidget(cancel, 0, Qt::AlignCenter);
    layout->addStretch();
    return m_progressPage;
}

QWidget *PreviewWindow::buildFactsPage()
{
    m_factsPage = new QWidget;
    m_factsPage->setObjectName(QStringLiteral("previewFacts"));
    m_factsIcon = centredLabel(m_factsPage);
    m_factsName = centredLabel(m_factsPage);
    QFont title = m_factsName->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    title.setBold(true);
    m_factsName->setFont(title);
    m_factsName->setObjectName(QStringLiteral("previewFactsName"));
    auto *note = centredLabel(m_factsPage);
    note->setText(QStringLiteral("No preview"));
    note->setForegroundRole(QPalette::PlaceholderText);
    m_factsDetails = centredLabel(m_factsPage);
    m_factsDetails->setObjectName(QStringLiteral("previewFactsDetails"));
    auto *download =
        new QPushButton(SystemIcon::icon(QStringLiteral("arrow.down.doc")), QStringLiteral("Download…"), m_factsPage);
    download->setObjectName(QStringLiteral("previewDownload"));
    // Emits whatever m_item holds at click time, which every show call updates.
    connect(download, &QPushButton::clicked, this, [this] { Q_EMIT downloadRequested(m_item); });
    auto *layout = new QVBoxLayout(m_factsPage);
    layout->setSpacing(8);
    layout->addStretch();
    layout->addWidget(m_factsIcon);
    layout->addWidget(m_factsName);
    layout->addWidget(note);
    layout->addWidget(m_factsDetails);
    layout->addSpacing(8);
    layout->addWidget(download, 0, Qt::AlignCenter);
    layout->addStretch();
    return m_factsPage;
}

void PreviewWindow::showProgress(const RemoteItem &item, ProgressPtr progress)
{
    m_item = item;
    m_progress = std::move(progress);
    setWindowTitle(ItemPresentation::displayName(item.name()));
    m_progressName->setText(QStringLiteral("Downloading “%1” for the preview (%2)…")
                                .arg(ItemPresentation::displayName(item.name()), DisplayFormat::byteCount(item.size)));
    // Sets the bar at once, so a previous download's value is not shown until the first tick.
    showProgressValue();
    m_progressTimer->start();
    m_pages->setCurrentWidget(m_progressPage);
}

void PreviewWindow::showFacts(const RemoteItem &item)
{
    m_item = item;
    m_progressTimer->stop();
    // With the handle dropped, showProgressValue does nothing until the next showProgress.
    m_progress.reset();
    const QString name = ItemPresentation::displayName(item.name());
    setWindowTitle(name);
    const int side = 64;
    m_factsIcon->setPixmap(SystemIcon::icon(ItemPresentation::systemImage(item)).pixmap(side, side));
    m_factsName->setText(name);
    QStringList facts{ItemPresentation::kind(item), DisplayFormat::byteCount(item.size)};
    if (item.modified)
        facts.append(QStringLiteral("Modified %1").arg(DisplayFormat::shortDate(*item.modified)));
    m_factsDetails->setText(facts.join(QStringLiteral(" · ")));
    m_pages->setCurrentWidget(m_factsPage);
}

void PreviewWindow::setContent(const RemoteItem &item, const QString &path, const PreviewContent &content)
{
    m_item = item;
    m_progressTimer->stop();
    m_progress.reset();
    setWindowTitle(QFileInfo(path).fileName());
    // Clears the previous image and text, so a later resize cannot redraw an old image and a
    // hidden page holds no stale content.
    m_image = QImage();
    m_text->clear();
    switch (content.kind) {
    case PreviewContent::Kind::image:
        m_image = content.image;
        m_pages->setCurrentWidget(m_imageLabel);
        // Scales the new image to the label's current size; later resizes rescale it again.
        fitImage();
        break;
    case PreviewContent::Kind::text:
        m_text->setPlainText(content.text);
        m_pages->setCurrentWidget(m_text);
        break;
    case PreviewContent::Kind::external:
    // Both kinds show the item's facts rather than opening the file from the preview.
    case PreviewContent::Kind::unsupported:
        showFacts(item);
        break;
    }
}

void PreviewWindow::showProgressValue()
{
    if (m_progress)
        m_progressBar->setValue(int(m_progress->fraction() * m_progressBar->maximum()));
}

void PreviewWindow::showEvent(QShowEvent *event)
{
    // Placed once, when it first opens; later the user's own moves stand.
    if (!m_placed && !event->spontaneous() && parentWidget()) {
        m_placed = true;
        placePreview(this, wantedSize, parentWidget());
    }
    QWidget::showEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    // The base handler runs first, then closed is emitted.
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

void PreviewWindow::fitImage()
{
    if (m_image.isNull()) {
        m_imageLabel->clear();
        return;
    }
    // The room is measured in device pixels, e.g. a 400×300 label on a 2× display allows 800×600.
    // Setting the pixmap's ratio to match makes it draw at the label's logical size.
    const QSize room = m_imageLabel->size() * devicePixelRatioF();
    QImage shown = m_image;
    // Images are only ever scaled down; a smaller image keeps its natural size.
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_imageLabel->setPixmap(pixmap);
}

} // namespace brisquel
