// Renders the screens with sample data to PNG files for the README: the main window on a
// bucket, a file's properties and Move To, its dashboard, the connect form, the upload queue, the
// tray panel, the settings window, a connection being edited and the About box.
// scripts/screenshots runs it against the local S3 server with a demo bucket.
// Usage: brisquel_screenshots OUTPUT_DIR   (the service comes from BRISQUEL_TEST_* variables)

#include "app/browser/BrowserListing.h"
#include "app/browser/BrowserView.h"
#include "app/connect/ConnectSheet.h"
#include "app/connect/ConnectView.h"
#include "app/drive/DriveStatus.h"
#include "app/settings/SettingsView.h"
#include "app/shell/AboutBox.h"
#include "app/shell/BrisquelApp.h"
#include "app/transfers/TransferQueue.h"
#include "app/transfers/TransferQueueView.h"
#include "app/tray/TrayIcon.h"
#include "app/widgets/Sheet.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Grabs the widget into a pixmap and writes it to path. It prints "wrote" or "FAILED" for each
// file so the run log lists every screenshot, and the result feeds main's exit code.
bool save(QWidget *widget, const QString &path)
{
    // Pending events are handled first so the grab shows the widget after its latest layout and
    // paint, not the state before the last change.
    QCoreApplication::processEvents();
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Fills the connect form with sample values. Its widgets are found by object name, so these names
// have to match the ones ConnectView gives its children.
void fill(ConnectView &form)
{
    auto *provider = form.findChild<QComboBox *>(QStringLiteral("provider"));
    // The combo keeps each preset's raw value as item data, and findData maps the custom preset's
    // value back to its row index.
    provider->setCurrentIndex(provider->findData(ProviderPreset(ProviderPreset::custom).rawValue()));
    form.findChild<QLineEdit *>(QStringLiteral("endpoint"))->setText(QStringLiteral("http://192.168.1.20:9000"));
    form.findChild<QLineEdit *>(QStringLiteral("bucket"))->setText(QStringLiteral("family-photos"));
    form.findChild<QLineEdit *>(QStringLiteral("accessKey"))->setText(QStringLiteral("brisquel-reader"));
    form.findChild<QLineEdit *>(QStringLiteral("secretKey"))->setText(QStringLiteral("not-a-real-secret"));
}

// The Properties sheet of the bucket's first file, and Move To for it.
bool saveMoveSheets(BrowserView &browser, const QDir &out)
{
    const BrowserListing &listing = browser.listing();
    auto *list = browser.findChild<QTreeView *>(QStringLiteral("listView"));
    // Makes the first non-folder row current. If every row is a folder, no row is made current
    // here.
    for (int row = 0; row < listing.rowCount(); ++row) {
        if (!listing.itemAt(row).isFolder) {
            // ClearAndSelect makes this row both the current index and the only selection, so the
            // actions below apply to this one file.
            list->selectionModel()->setCurrentIndex(listing.index(row, 0), QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
    browser.findChild<QAction *>(QStringLiteral("propertiesAction"))->trigger();
    auto *sheet = browser.findChild<QDialog *>(QStringLiteral("propertiesSheet"));
    // The size label stays empty until the file's details arrive, so waiting for text waits for
    // the load. After qWaitFor's default five seconds the sheet is saved anyway, possibly half
    // filled.
    if (!sheet || !QTest::qWaitFor([&] {
            return !sheet->findChild<QLabel *>(QStringLiteral("propertySize"))->text().isEmpty();
        }))
        std::fprintf(stderr, "the properties did not load\n");
    // ok stays false if no sheet appeared, but the run goes on to Move To.
    bool ok = sheet && save(sheet, out.filePath(QStringLiteral("properties.png")));
    if (sheet)
        sheet->close();

    browser.findChild<QAction *>(QStringLiteral("moveToAction"))->trigger();
    QDialog *picker = nullptr;
    QTreeWidget *tree = nullptr;
    // The dialog and its tree are looked up again on every poll, because the action creates the
    // dialog and the folders fill in later. The wait ends once the root item has children.
    if (!QTest::qWaitFor([&] {
            picker = browser.findChild<QDialog *>(QStringLiteral("moveToDialog"));
            tree = picker ? picker->findChild<QTreeWidget *>(QStringLiteral("folderTree")) : nullptr;
            return tree && tree->topLevelItem(0)->childCount() > 0;
        }))
        std::fprintf(stderr, "the folders did not load\n");
    // With two or more folders the second is highlighted so the picture shows a chosen
    // destination. With only one folder, nothing is selected.
    if (tree && tree->topLevelItem(0)->childCount() > 1)
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    // &= keeps any earlier failure.
    ok &= picker && save(picker, out.filePath(QStringLiteral("move-to.png")));
    if (picker)
        picker->close();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisquel"));
    QApplication::setApplicationVersion(QStringLiteral(BRISQUEL_VERSION));
    // QApplication has already taken its own options out of argv, so a run with Qt options such as
    // -platform still counts as two arguments.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QString error;
    // On failure load fills error and the program exits with 1, kept apart from 2 for a usage
    // error.
    const std::optional<S3TestSettings> settings = S3TestSettings::load(&error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    AppModel &model = app.model();
    // A server that never answers: connections and uploads aimed at it stay pending.
    FaultServer silent;
    ScreenFixture::answerNothing(silent);

    // Two more connections in the list; the demo bucket is selected.
    ScreenFixture::addConnection(model, QStringLiteral("Team backups"), silent.endpoint());
    runAsync(model.addConnection(
        ConnectionConfig(QUuid::createUuid(), QStringLiteral("Website assets"), ProviderPreset::cloudflareR2,
                         QUrl(QStringLiteral("https://0123456789abcdef.r2.cloudflarestorage.com")),
                         QStringLiteral("auto"), QStringLiteral("website-assets"), QStringLiteral("0123456789abcdef"),
                         false, QDateTime::currentDateTimeUtc()),
        Credential(QStringLiteral("example"), QStringLiteral("example"))));
    // Only the demo connection uses the real S3 settings. The two above are sample entries for the
    // list.
    const ConnectionConfig demo(QUuid::createUuid(), QStringLiteral("Demo"), ProviderPreset::custom, settings->endpoint,
                                settings->region, settings->bucket, std::nullopt, false,
                                QDateTime::currentDateTimeUtc());
    runAsync(model.addConnection(demo, Credential(settings->accessKey, settings->secretKey)));

    // Uploads in each state: done, failed, running and cancelled.
    QTemporaryDir files;
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "holiday-video.mp4", QByteArray(900 * 1024, 'v')))},
        QStringLiteral("Photos/")));
    runAsync(model.queue().enqueue({QUrl::fromLocalFile(files.filePath("contract-draft.pdf"))}, QString()));
    // The queue lists the newest transfer first, as the badge test in tst_rootview relies on. So
    // first() is the unwritten PDF, which fails, and last() is the video, which completes. Up to
    // 20 s is allowed.
    if (!QTest::qWaitFor(
            [&] {
                return !model.queue().transfers().first()->state().isActive()
                    && !model.queue().transfers().last()->state().isActive();
            },
            20000))
        std::fprintf(stderr, "the sample uploads did not finish\n");
    // The next two uploads are queued while another connection is selected, and the demo is
    // selected again afterwards.
    model.setSelectedID(model.connections().first().id);
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "invoices-2024.zip", QByteArray(4 * 1024 * 1024, 'z')))},
        QString()));
    runAsync(model.queue().enqueue(
        {QUrl::fromLocalFile(ScreenFixture::writeFile(files, "team-offsite.jpg", QByteArray(2 * 1024 * 1024, 'j')))},
        QString()));
    // Newest first again: this cancels team-offsite.jpg and leaves invoices-2024.zip in flight, so
    // the queue shows every state.
    model.queue().cancel(model.queue().transfers().first());
    model.setSelectedID(demo.id);

    app.mainWindow()->resize(1000, 640);
    app.showMainWindow();
    // A fixed wait rather than a condition, so a slow listing can leave the main window shot
    // incomplete.
    QTest::qWait(3000); // the listing
    bool ok = save(app.mainWindow(), out.filePath(QStringLiteral("main-window.png")));
    // Assumes the main window has a BrowserView, which holds while the demo connection is
    // selected.
    ok &= saveMoveSheets(*app.mainWindow()->findChild<BrowserView *>(), out);

    app.mainWindow()->findChild<QToolButton *>(QStringLiteral("dashboardButton"))->click();
    auto *dashboard = app.mainWindow()->findChild<QDialog *>(QStringLiteral("dashboardSheet"));
    dashboard->resize(620, 560);
    // The scanning indicator hides when the dashboard's whole-bucket scan ends, with up to 20 s
    // allowed.
    if (!QTest::qWaitFor([&] { return !dashboard->findChild<QWidget *>(QStringLiteral("scanning"))->isVisible(); },
                         20000))
        std::fprintf(stderr, "the dashboard's scan did not finish\n");
    ok &= save(dashboard, out.filePath(QStringLiteral("dashboard.png")));
    dashboard->close();

    ConnectView form(model);
    fill(form);
    // The width is fixed and the height taken from the size hint, so the shot has no empty space
    // below the form.
    form.resize(500, form.sizeHint().height());
    form.show();
    ok &= save(&form, out.filePath(QStringLiteral("connect.png")));

    DriveStatus drive; // not watching: no drive uploads
    TransferQueueView queue(model.queue(), drive);
    queue.resize(380, 320);
    queue.show();
    // A short wait lets the view lay out its rows before the grab.
    QTest::qWait(300);
    ok &= save(&queue, out.filePath(QStringLiteral("queue.png")));

    // The tray icon exists only while this preference is on, so it is enabled before trayIcon() is
    // used.
    model.setMenuBarEnabled(true);
    app.trayIcon()->togglePanel();
    QTest::qWait(300);
    ok &= save(app.trayIcon()->panel(), out.filePath(QStringLiteral("tray-panel.png")));

    app.showSettings();
    ok &= save(app.settingsWindow(), out.filePath(QStringLiteral("settings.png")));

    // The sheet opens over the settings window for the demo connection.
    Sheet *edit = openEditConnectionSheet(model, demo, app.settingsWindow());
    // The keys come from the keychain a moment later.
    if (!QTest::qWaitFor([&] { return !edit->findChild<QLineEdit *>(QStringLiteral("secretKey"))->text().isEmpty(); },
                         5000))
        std::fprintf(stderr, "the keys of the edited connection did not come\n");
    edit->resize(500, edit->sizeHint().height());
    ok &= save(edit, out.filePath(QStringLiteral("edit-connection.png")));
    edit->close();

    QDialog *about = showAbout(app.mainWindow());
    ok &= save(about, out.filePath(QStringLiteral("about.png")));
    // The exit code is 0 only when every screenshot was written.
    return ok ? 0 : 1;
}
