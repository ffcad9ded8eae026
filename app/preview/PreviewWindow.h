#pragma once

#include "app/preview/PreviewContent.h"
#include "core/http/Progress.h"
#include "core/records/RemoteItem.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTimer;

namespace brisquel {

// The quick preview: a window of its own showing a downloaded image (scaled to fit) or text;
// while a large file downloads, its progress with a Cancel button; for a file it cannot show,
// the file's facts with a Download… button. It opens centred over the window it belongs to, no
// larger than the screen, and Escape or Ctrl+W closes it. Named "previewWindow"; its pages are
// "previewImage", "previewText", "previewProgress" (bar "previewProgressBar", button
// "previewCancel") and "previewFacts" (button "previewDownload").
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget *parent = nullptr);

    const RemoteItem &item() const { return m_item; }

    void showProgress(const RemoteItem &item, ProgressPtr progress);
    void showFacts(const RemoteItem &item);
    // What the file at path shows; a kind the window does not show gives the item's facts.
    void setContent(const RemoteItem &item, const QString &path, const PreviewContent &content);

Q_SIGNALS:
    void closed();
    void cancelRequested();
    void downloadRequested(const RemoteItem &item);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildProgressPage();
    QWidget *buildFactsPage();
    void fitImage();
    void showProgressValue();

    RemoteItem m_item;
    bool m_placed = false;
    QImage m_image;
    ProgressPtr m_progress;
    QStackedWidget *m_pages;
    QLabel *m_imageLabel;
    QPlainTextEdit *m_text;
    QWidget *m_progressPage;
    QLabel *m_progressName;
    QProgressBar *m_progressBar;
    QTimer *m_progressTimer;
    QWidget *m_factsPage;
    QLabel *m_factsIcon;
    QLabel *m_factsName;
    QLabel *m_factsDetails;
};

} // namespace brisquel
