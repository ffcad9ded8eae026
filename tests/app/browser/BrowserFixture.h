#pragma once

#include "app/browser/BrowserListing.h"
#include "app/browser/BrowserView.h"
#include "app/browser/FolderDropTarget.h"
#include "app/commands/DragOut.h"
#include "app/model/AppModel.h"
#include "app/preview/PreviewFile.h"
#include "app/preview/PreviewWindow.h"
#include "app/transfers/TransferQueue.h"
#include "app/widgets/EmptyState.h"
#include "app/widgets/ToolbarActions.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/app/doubles/TestModelParts.h"
#include "tests/app/doubles/UrlRecorder.h"
#include "tests/support/AwsCli.h"
#include "tests/support/BlockingHttp.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestSettings.h"
#include "tests/support/S3TestTarget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace brisquel::test {

constexpr int slow = 60000; // ms for steps that wait on many requests

inline QCoro::Task<QStringList> allKeys(std::shared_ptr<S3Client> client, QString prefix)
{
    QStringList keys;
    std::optional<QString> continuation;
    do {
        const S3XML::ListPage page = co_await client->list(prefix, std::nullopt, continuation, 1000);
        for (const RemoteItem &item : page.items)
            keys.append(item.key);
        continuation = page.next;
    } while (continuation);
    co_return keys;
}

// A browser in a window over a fresh prefix of the test bucket, with the helpers the gui tests
// drive it by. A test class derives from it and calls setUpBrowserTest() and tearDownBrowserTest()
// from its init() and cleanup().
class BrowserFixture : public QObject {
protected:
    std::optional<S3TestTarget> m_target;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestModelParts> m_parts;
    std::unique_ptr<AppModel> m_model;
    std::shared_ptr<S3Client> m_client;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<BrowserView> m_browser;

    QString key(const QString &relative) const { return m_target->keyPrefix + relative; }

    void put(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString file = m_dir->filePath(QUuid::createUuid().toString(QUuid::Id128));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        test::runAsync(m_client->put(key(relative), file));
    }

    void folder(const QString &relative) { test::runAsync(m_client->createFolder(key(relative))); }

    // Through the AWS CLI, for keys this client's HTTP stack cannot address.
    void putWithCli(const QString &relative)
    {
        const QString failure = putWithAwsCli(*m_target, key(relative), relative.toUtf8());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    template <typename T> T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    QTreeView *list() const { return child<QTreeView>("listView"); }
    QLineEdit *searchField() const { return child<QLineEdit>("search"); }
    EmptyState *emptyState() const { return child<EmptyState>("emptyState"); }
    QWidget *shownPage() const { return child<QStackedWidget>("content")->currentWidget(); }

    QStringList rows() const
    {
        QStringList keys;
        const BrowserListing &listing = m_browser->listing();
        for (int row = 0; row < listing.rowCount(); ++row)
            keys.append(listing.index(row).data(BrowserListing::KeyRole).toString().mid(m_target->keyPrefix.size()));
        return keys;
    }

    bool settled() const { return !m_browser->isLoading(); }

    // The object's bytes, or "<missing>".
    QByteArray object(const QString &relative)
    {
        const QString file = m_dir->filePath(QUuid::createUuid().toString(QUuid::Id128));
        if (!test::detail::settle(m_client->get(key(relative), std::nullopt, file), test::defaultWatchdog).failure) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly))
                return in.readAll();
        }
        return "<missing>";
    }

    QString localFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        out.write(bytes);
        return path;
    }

    // Local files dragged over the browser and dropped, as a file manager delivers them.
    void dropOnBrowser(const QList<QUrl> &files)
    {
        QMimeData data;
        data.setUrls(files);
        const QPoint at = m_browser->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(m_browser.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(m_browser.get(), &drop);
        QVERIFY(drop.isAccepted());
    }

    // Data dragged over the list, onto the row of relative, and dropped there; highlighted tells
    // whether the row showed itself as the drop target while the drag hovered over it.
    void dragOntoRow(const QString &relative, QMimeData *data, bool *highlighted = nullptr)
    {
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        const QPoint at = list()->viewport()->mapTo(m_browser.get(), list()->visualRect(index).center());
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(m_browser.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(m_browser.get(), &move);
        QVERIFY(move.isAccepted());
        if (highlighted)
            *highlighted = FolderDropTarget::of(list())->isTarget(index);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(m_browser.get(), &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!FolderDropTarget::of(list())->isTarget(index));
    }

    bool transfersDone() const
    {
        const QList<Transfer *> &transfers = m_model->queue().transfers();
        return std::all_of(transfers.cbegin(), transfers.cend(),
                           [](const Transfer *transfer) { return transfer->state().kind() == Transfer::State::done; });
    }

    static QByteArray localBytes(const QString &path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    void answerSaveDialog(const QString &path)
    {
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_browser->findChild<QFileDialog *>("downloadFileDialog")) && dialog->isVisible());
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(QFileInfo(path).fileName());
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    }

    void answerFolderDialog(const QString &path)
    {
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_browser->findChild<QFileDialog *>("downloadFolderDialog")) && dialog->isVisible());
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(QFileInfo(path).fileName());
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    }

    // The file dialog the action opens, answered with these local paths as a user picks them.
    void chooseInDialog(const char *action, const char *dialogName, const QString &folder, const QStringList &names)
    {
        m_browser->findChild<QAction *>(action)->trigger();
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_browser->findChild<QFileDialog *>(dialogName)) && dialog->isVisible());
        dialog->setDirectory(folder);
        QStringList quoted;
        for (const QString &name : names)
            quoted.append('"' + name + '"');
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(quoted.join(' '));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    }

    void doubleClick(const QString &relative)
    {
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        QAbstractItemView *view = shownPage() == list() ? static_cast<QAbstractItemView *>(list())
                                                        : m_browser->findChild<QAbstractItemView *>("gridView");
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    QMenu *contextMenu(const QString &relative)
    {
        const QModelIndex index = m_browser->listing().indexOfKey(key(relative));
        if (!index.isValid())
            return nullptr;
        list()->scrollTo(index);
        const QPoint at = list()->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
        const QList<QMenu *> menus = m_browser->findChildren<QMenu *>("itemMenu");
        return menus.isEmpty() ? nullptr : menus.last();
    }

    QAction *menuAction(QMenu *menu, const char *name) const
    {
        return menu ? menu->findChild<QAction *>(name) : nullptr;
    }

    void clickCrumb(const QString &name)
    {
        auto *crumb = m_browser->findChild<QToolButton *>(name);
        QVERIFY2(crumb, qPrintable(name));
        QTest::mouseClick(crumb, Qt::LeftButton);
    }

    QString crumbText(int i) const
    {
        const int first = int(m_target->keyPrefix.count('/'));
        auto *crumb = m_browser->findChild<QToolButton *>(QStringLiteral("crumb%1").arg(first + i));
        return crumb ? crumb->text() : QStringLiteral("<none>");
    }

    QString crumbName(int i) const { return QStringLiteral("crumb%1").arg(int(m_target->keyPrefix.count('/')) + i); }

    // The browser in a window, under a toolbar of its tools placed as the main window places them.
    void placeInWindow()
    {
        m_window = std::make_unique<QWidget>();
        auto *toolbar = new QToolBar(m_window.get());
        toolbar->setIconSize(QSize(16, 16));
        toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        insertToolbarActions(*toolbar, m_browser->tools().group());
        auto *spacer = new QWidget(toolbar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(spacer);
        insertToolbarActions(*toolbar, {m_browser->tools().search});
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(toolbar);
        layout->addWidget(m_browser.get());
    }

    // Opens the browser and walks down to the test's own prefix (on a shared external bucket).
    void openBrowser()
    {
        m_browser = std::make_unique<BrowserView>(m_target->config.id, *m_model);
        placeInWindow();
        m_window->resize(800, 600);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
        QString walked;
        for (const QString &segment : m_target->keyPrefix.split('/', Qt::SkipEmptyParts)) {
            const QString target = walked + segment + '/';
            QTRY_VERIFY(m_browser->listing().indexOfKey(target).isValid());
            const QModelIndex index = m_browser->listing().indexOfKey(target);
            Q_EMIT list()->activated(index);
            QTRY_COMPARE(m_browser->prefix(), target);
            QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
            walked = target;
        }
    }

    void reloadAndSettle()
    {
        QTest::mouseClick(child<QToolButton>("refresh"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
    }

    void setUpBrowserTest()
    {
        m_target = freshS3TestTarget();
        QVERIFY(m_target);
        m_dir = std::make_unique<QTemporaryDir>();
        m_parts = std::make_unique<TestModelParts>();
        m_model = m_parts->model();
        test::runAsync(m_model->addConnection(m_target->config, m_target->credential));
        m_client = test::runAsync(m_model->client(m_target->config.id));
        QVERIFY(m_client);
    }

    void tearDownBrowserTest()
    {
        m_browser.reset();
        m_window.reset();
        if (m_model && m_target)
            test::runAsync(m_model->removeConnection(m_target->config.id));
        m_client.reset();
        m_model.reset();
        m_parts.reset();
        m_dir.reset();
        QDir(PreviewFile::directory()).removeRecursively();
    }

    // Renders the widget; BRISQUEL_SCREENSHOT_DIR names where to keep the picture.
    static void saveScreenshot(QWidget *widget, const QString &name)
    {
        QApplication::processEvents();
        const QPixmap picture = widget->grab();
        QVERIFY(!picture.isNull());
        const QString dir = qEnvironmentVariable("BRISQUEL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(picture.save(dir + '/' + name));
    }
};

} // namespace brisquel::test
