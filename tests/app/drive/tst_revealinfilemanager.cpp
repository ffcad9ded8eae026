/*
 * Tests revealInFileManager in both of its outcomes. When the freedesktop FileManager1 service is
 * on the session bus, the item is shown through ShowItems as a file URL. When it is not, the
 * item's parent folder is opened through QDesktopServices. The file URL handler is replaced by
 * OpenedUrls for the whole run, so nothing really opens.
 */
#include "app/drive/RevealInFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

using namespace brisquel;

namespace {

// Stands in for the desktop's file manager on the session bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Receives what would have been opened in the desktop's default application.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestRevealInFileManager : public QObject {
    Q_OBJECT

    OpenedUrls opened;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // The handler stays installed across every test and is removed in cleanupTestCase.
        QDesktopServices::setUrlHandler("file", &opened, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void showsTheItemSelected()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        FileManager fileManager;
        QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
        // The guard unregisters the service even when a later check fails, so the next test finds
        // no file manager.
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService("org.freedesktop.FileManager1");
            bus.unregisterObject("/org/freedesktop/FileManager1");
        });

        revealInFileManager("/data/preserved/A B");
        // The path goes out as a file URL with the space encoded as %20, and the fallback must not
        // run.
        QTRY_COMPARE(fileManager.shown, QStringList{"file:///data/preserved/A%20B"});
        QVERIFY(opened.urls.isEmpty());
    }

    void opensTheFolderWithoutAFileManager()
    {
        // This depends on the previous test having unregistered its fake and on no real file
        // manager running on the bus.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
        revealInFileManager("/data/preserved/A B");
        // Without a file manager, the parent folder opens instead of the item.
        QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile("/data/preserved")});
    }
};

QTEST_MAIN(TestRevealInFileManager)
#include "tst_revealinfilemanager.moc"
