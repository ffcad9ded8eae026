#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace brisquel::test {

// Stands in for the desktop's handlers of a URL scheme (viewer, mail client, web browser):
// install it with QDesktopServices::setUrlHandler(scheme, &recorder, "open").
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url);
};

} // namespace brisquel::test
