#include "app/preview/PreviewWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brisquel {

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_pages(new QStackedWidget(this)), m_imageLabel(new QLabel),
      m_text(new QPlainTextEdit), m_unsupported(new QLabel)
{
    setObjectName(QStringLiteral("previewWindow"));
    m_imageLabel->setObjectName(QStringLiteral("previewImage"));
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(1, 1);
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setFrameShape(QFrame::NoFrame);
    m_unsupported->setObjectName(QStringLiteral("previewUnsupported"));
    m_unsupported->setAlignment(Qt::AlignCenter);
    m_unsupported->setTextFormat(Qt::PlainText);
    m_unsupported->setText(QStringLiteral("No preview for this kind of file."));
    m_pages->addWidget(m_imageLabel);
    m_pages->addWidget(m_text);
    m_pages->addWidget(m_unsupported);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    resize(720, 540);
}

void PreviewWindow::setContent(const QString &path, const PreviewContent &content)
{
    setWindowTitle(QFileInfo(path).fileName());
    m_image = QImage();
    m_text->clear();
    switch (content.kind) {
    case PreviewContent::Kind::image:
        m_image = content.image;
        m_pages->setCurrentWidget(m_imageLabel);
        fitImage();
        break;
    case PreviewContent::Kind::text:
        m_text->setPlainText(content.text);
        m_pages->setCurrentWidget(m_text);
        break;
    case PreviewContent::Kind::external:
    case PreviewContent::Kind::unsupported:
        m_pages->setCurrentWidget(m_unsupported);
        break;
    }
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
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
    const QSize room = m_imageLabel->size() * devicePixelRatioF();
    QImage shown = m_image;
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_imageLabel->setPixmap(pixmap);
}

} // namespace brisquel
