#pragma once

#include "app/preview/PreviewContent.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace brisquel {

// The quick preview: a window of its own showing a downloaded image (scaled to fit) or text,
// or saying that the file has no preview. Named "previewWindow"; its pages are "previewImage",
// "previewText" and "previewUnsupported".
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget *parent = nullptr);

    void setContent(const QString &path, const PreviewContent &content);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitImage();

    QImage m_image;
    QStackedWidget *m_pages;
    QLabel *m_imageLabel;
    QPlainTextEdit *m_text;
    QLabel *m_unsupported;
};

} // namespace brisquel
