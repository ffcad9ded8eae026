/*
 * Tests DashboardView, which scans a bucket's objects into figure tiles and kind bars, lists
 * unfinished multipart uploads with abort buttons, and shows recent uploads from the model's
 * shared history. TestModel builds an AppModel from ScreenFixture and builds each connection's
 * client up front, so showing the view starts its scans at once. Scan tests either seed a live S3
 * target or script a FaultServer. serveScan answers every unfinished-uploads listing with an empty
 * result, so only the object scan follows the script, and scanRequests filters those listings out
 * before requests are counted. Live tests return early without a target and skip when the bucket
 * is shared through a key prefix.
 */
#include "app/dashboard/CapsuleBar.h"
#include "app/dashboard/DashboardView.h"
#include "app/dashboard/KindBar.h"
#include "app/dashboard/StatTile.h"
#include "app/model/AppModel.h"
#include "app/widgets/ElidedLabel.h"
#include "core/http/HttpSession.h"
#include "core/records/UuidText.h"
#include "core/upload/MultipartProgress.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/AwsCli.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace brisquel;
using namespace brisquel::test;
using Reply = FaultServer::Reply;

namespace {

// An application model over temporary stores and the test keychain. Removing its connections
// at the end takes their keys out of the keychain again.
class TestModel {
    // Declared before model, so the fixture is built first and destroyed after the model it made.
    ScreenFixture m_fixture;

public:
    const std::unique_ptr<AppModel> model = m_fixture.model();

    // The destructor body runs before the members are destroyed, so the model is still alive. The
    // list is copied because removing connections changes the model's own list during the loop.
    ~TestModel()
    {
        for (const ConnectionConfig &connection : QList<ConnectionConfig>(model->connections()))
            runAsync(model->removeConnection(connection.id));
    }

    QUuid add(const ConnectionConfig &config, const Credential &credential)
    {
        runAsync(model->addConnection(config, credential));
        return withClient(config.id);
    }

    QUuid addFaultServer(const FaultServer &server)
    {
        // A connection named "Dashboard" pointing at the fault server, with the fixture's
        // credentials.
        return withClient(ScreenFixture::addConnection(*model, QStringLiteral("Dashboard"), server.endpoint()).id);
    }

private:
    // Builds the connection's client, as the browser has by the time the dashboard opens, so
    // that showing the dashboard starts its scan at once.
    QUuid withClient(const QUuid &id)
    {
        runAsync(model->client(id));
        return id;
    }
};

// The tile is used without a null check, so a wrong object name crashes rather than failing.
QString tileValue(const DashboardView &view, const char *tile)
{
    return view.findChild<StatTile *>(QLatin1String(tile))->value();
}

bool isScanning(const DashboardView &view)
{
    return view.findChild<QWidget *>("scanning")->isVisible();
}

// The bars as "KIND size" texts, top to bottom.
QStringList bars(const DashboardView &view)
{
    QStringList texts;
    // Hidden bars are left out, so an empty bucket gives an empty list.
    for (const KindBar *bar : view.findChildren<KindBar *>("kindBar")) {
        if (bar->isVisible())
            texts << bar->findChild<ElidedLabel *>("kindLabel")->text() + ' '
                    + bar->findChild<QLabel *>("kindBytes")->text();
    }
    return texts;
}

QString errorText(const DashboardView &view)
{
    const auto *label = view.findChild<QLabel *>("scanError");
    // A hidden label counts as no error, whatever text it still holds.
    return label->isVisible() ? label->text() : QString();
}

// Builds one ListObjectsV2 page with keys f<first>.bin to f<first+count-1>.bin, each of size
// bytes. With next set, the page is marked truncated and carries next as its continuation token.
// For example, listing(2, 3, 100, "p3") gives f2.bin to f4.bin at 100 bytes each, followed by page
// p3.
QByteArray listing(int first, int count, qint64 size, const std::optional<QByteArray> &next)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult "
                     "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bkt</Name>";
    xml += next ? "<IsTruncated>true</IsTruncated><NextContinuationToken>" + *next + "</NextContinuationToken>"
                : QByteArray("<IsTruncated>false</IsTruncated>");
    for (int i = first; i < first + count; ++i)
        xml += "<Contents><Key>f" + QByteArray::number(i) + ".bin</Key><Size>" + QByteArray::number(size)
            + "</Size></Contents>";
    return xml + "</ListBucketResult>";
}

bool isUploadsListing(const FaultServer::Request &request)
{
    // Requests whose target contains "uploads=" are the unfinished-uploads listing; every other
    // request belongs to the object scan.
    return request.target.contains("uploads=");
}

// The dashboard also lists the bucket's unfinished uploads: the servers of scan tests hold none,
// and answer the scan's requests with handler.
void serveScan(FaultServer &server, FaultServer::Handler handler)
{
    // The handler is moved into the lambda so it lives as long as the server's handler.
    server.setHandler([handler = std::move(handler)](const FaultServer::Request &request) {
        if (isUploadsListing(request))
            return Reply::xml(
                200, "<ListMultipartUploadsResult><IsTruncated>false</IsTruncated></ListMultipartUploadsResult>");
        return handler(request);
    });
}

// Answers the scan's requests in order with replies.
void scriptScan(FaultServer &server, QList<Reply> replies)
{
    // The queue sits behind a shared pointer so the handler can pop from it even though the lambda
    // itself is const and may be copied. Once the queue is empty, every further request gets a 500
    // "Unscripted" error, so an unexpected request shows up as a scan error.
    serveScan(server, [queue = std::make_shared<QList<Reply>>(std::move(replies))](const FaultServer::Request &) {
        return queue->isEmpty() ? Reply::error(500, "Unscripted", "No reply was scripted") : queue->takeFirst();
    });
}

QList<FaultServer::Request> scanRequests(const FaultServer &server)
{
    QList<FaultServer::Request> requests = server.requests();
    requests.removeIf(isUploadsListing);
    return requests;
}

// A reply in noAnswer mode keeps the request open until the client closes it.
Reply silent()
{
    Reply reply;
    reply.mode = Reply::Mode::noAnswer;
    return reply;
}

using Seeds = QList<std::pair<QString, int>>; // key and size; a key ending in "/" is a folder marker

// Keys ending in "/" become folder markers. Every other key gets a temporary file named after its
// size, filled with that many 'x' bytes and uploaded under the target's key prefix. Equal sizes
// reuse the same file name, which is harmless because the content depends only on the size.
void seed(const S3TestTarget &target, const Seeds &seeds)
{
    HttpSession network;
    S3Client client(target.config, target.credential, &network);
    QTemporaryDir dir;
    for (const auto &[key, size] : seeds) {
        if (key.endsWith('/')) {
            runAsync(client.createFolder(target.keyPrefix + key));
            continue;
        }
        const QString source = dir.filePath(QString::number(size));
        QFile file(source);
        // QVERIFY in a void helper records the failure and returns from the helper only, so the
        // calling test carries on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        runAsync(client.put(target.keyPrefix + key, source));
    }
}

// The unfinished uploads the dashboard lists, as "key|bytes|age" lines.
QStringList unfinishedRows(const DashboardView &view)
{
    QStringList rows;
    for (const QWidget *row : view.findChildren<QWidget *>("unfinishedUpload"))
        rows << row->findChild<ElidedLabel *>("unfinishedKey")->text() + '|'
                + row->findChild<QLabel *>("unfinishedSize")->text() + '|'
                + row->findChild<QLabel *>("unfinishedAge")->text();
    return rows;
}

bool isLookingForUnfinished(const DashboardView &view)
{
    return view.findChild<QWidget *>("unfinishedBusy")->isVisible();
}

QPushButton *abortButton(const DashboardView &view, const char *name)
{
    return view.findChild<QPushButton *>(QLatin1String(name));
}

// Clicks the abort button, then answers the confirmation; gives the confirmation's texts.
QString abortAnswering(const DashboardView &view, const char *button, const char *answer)
{
    QTest::mouseClick(abortButton(view, button), Qt::LeftButton);
    auto *box = view.findChild<QMessageBox *>("abortConfirmation");
    if (!box)
        return QStringLiteral("no confirmation");
    const QString texts = box->text() + ' ' + box->informativeText();
    QTest::mouseClick(box->findChild<QPushButton *>(QLatin1String(answer)), Qt::LeftButton);
    return texts;
}

QStringList keysOnTheService(const S3TestTarget &target)
{
    HttpSession network;
    S3Client client(target.config, target.credential, &network);
    QStringList keys;
    // An empty prefix lists every unfinished upload in the bucket.
    for (const UnfinishedUpload &upload : runAsync(client.listMultipartUploads(QString())))
        keys << upload.key;
    return keys;
}

// An upload this client starts with one part of size bytes; gives its id.
QString startUpload(const S3TestTarget &target, const QString &key, qint64 size)
{
    HttpSession network;
    S3Client client(target.config, target.credential, &network);
    QTemporaryDir dir;
    QFile part(dir.filePath("part"));
    if (!part.open(QIODevice::WriteOnly) || part.write(QByteArray(size, 'p')) != size)
        qFatal("cannot write the part");
    part.close();
    const QString uploadId = runAsync(client.createMultipart(key, std::nullopt));
    runAsync(client.uploadPart(key, uploadId, 1, part.fileName(), 0, size));
    return uploadId;
}

// A progress file as the multipart uploader leaves it for an upload it has not finished.
QString saveProgress(AppModel &model, const QString &uploadId)
{
    // A fresh UUID names the file, placed in the shared uploads directory where the dashboard
    // looks for this device's uploads.
    QFile file(QDir(model.shared().uploadsDirectory()).filePath(uuidText(QUuid::createUuid()) + ".plist"));
    const QByteArray plist = MultipartProgress{uploadId, 33554432, {}, "1-2.0"}.toPlist();
    if (!file.open(QIODevice::WriteOnly) || file.write(plist) != plist.size())
        qFatal("cannot write the progress file");
    return file.fileName();
}

} // namespace

Q_DECLARE_METATYPE(Seeds)

class TestDashboardView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fixed English (US) locale, so texts such as "100,000" and "1.2 kB" match whatever the
    // machine's own locale is.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row seeds the bucket and gives the expected object, size and kind tiles, the bar texts,
    // and each capsule's share of its track.
    void figuresOfABucket_data()
    {
        QTest::addColumn<Seeds>("seeds");
        QTest::addColumn<QString>("objects");
        QTest::addColumn<QString>("totalSize");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QStringList>("expectedBars");
        QTest::addColumn<QList<double>>("shares"); // of each bar's track the capsule covers

        QTest::newRow("empty bucket") << Seeds{} << "0"
                                      << "0 bytes"
                                      << "0" << QStringList{} << QList<double>{};
        // Kinds come from the extension in upper case, so report.PDF and notes.pdf merge into PDF
        // 2.5 kB; a name with no extension counts as File, and the folder marker is not an object.
        // Shares are of the 5,000-byte total: 2500/5000 = 0.5, 2400/5000 = 0.48, 100/5000 = 0.02.
        QTest::newRow("kinds by extension, folders not counted")
            << Seeds{{"report.PDF", 1500}, {"notes.pdf", 1000}, {"README", 100}, {"photos/", 0}, {"photos/a.jpg", 2400}}
            << "4"
            << "5.0 kB"
            << "3" << QStringList{"PDF 2.5 kB", "JPG 2.4 kB", "File 100 bytes"} << QList<double>{0.5, 0.48, 0.02};
        // Sizes run from 1,200 down to 100 and add up to 7,800; only the eight largest kinds get
        // bars, each showing its share of the whole 7,800, for example K01 at 1200/7800, about
        // 0.154.
        Seeds twelve;
        for (int i = 1; i <= 12; ++i) // K01 with 1,200 bytes down to K12 with 100
            twelve.append({QStringLiteral("file.k%1").arg(i, 2, 10, QLatin1Char('0')), 1300 - i * 100});
        const QStringList largest{"K01 1.2 kB",    "K02 1.1 kB",    "K03 1.0 kB",    "K04 900 bytes",
                                  "K05 800 bytes", "K06 700 bytes", "K07 600 bytes", "K08 500 bytes"};
        QList<double> shares;
        for (int i = 1; i <= 8; ++i)
            shares << (1300 - i * 100) / 7800.0;
        QTest::newRow("twelve kinds, eight bars") << twelve << "12"
                                                  << "7.8 kB"
                                                  << "12" << largest << shares;
        // With both sizes zero, the bars come out in kind-name order, PNG before TXT, and zero
        // shares leave both capsules at the minimum width.
        QTest::newRow("empty files") << Seeds{{"a.txt", 0}, {"b.png", 0}} << "2"
                                     << "0 bytes"
                                     << "2" << QStringList{"PNG 0 bytes", "TXT 0 bytes"} << QList<double>{0, 0};
    }

    void figuresOfABucket()
    {
        QFETCH(Seeds, seeds);
        QFETCH(QString, objects);
        QFETCH(QString, totalSize);
        QFETCH(QString, types);
        QFETCH(QStringList, expectedBars);
        QFETCH(QList<double>, shares);

        const std::optional<S3TestTarget> target = freshS3TestTarget();
        if (!target)
            return;
        // A key prefix means the bucket is shared with other tests, so whole-bucket figures would
        // not match.
        if (!target->keyPrefix.isEmpty())
            QSKIP("The dashboard counts a whole bucket, and the external test bucket is shared with other tests.");
        seed(*target, seeds);
        TestModel t;
        DashboardView view(t.add(target->config, target->credential), *t.model);
        view.resize(600, 700);
        view.show();

        QTRY_COMPARE_WITH_TIMEOUT(tileValue(view, "objectsTile"), objects, 20000);
        QTRY_VERIFY(!isScanning(view));
        QCOMPARE(tileValue(view, "totalSizeTile"), totalSize);
        QCOMPARE(tileValue(view, "typesTile"), types);
        QCOMPARE(errorText(view), QString());
        QCOMPARE(bars(view), expectedBars);
        const QList<CapsuleBar *> capsules = view.findChildren<CapsuleBar *>("kindCapsule");
        for (int i = 0; i < shares.size(); ++i) {
            // A capsule never drops below CapsuleBar::minimumCapsule; otherwise it is the share
            // times the track width, allowed to be off by less than 1 px.
            const qreal expected = qMax<qreal>(CapsuleBar::minimumCapsule, shares[i] * capsules[i]->width());
            QVERIFY2(qAbs(capsules[i]->capsuleWidth() - expected) < 1,
                     qPrintable(QStringLiteral("bar %1: %2 px, expected %3")
                                    .arg(i)
                                    .arg(capsules[i]->capsuleWidth())
                                    .arg(expected)));
        }
    }

    // Seeds a second object after the first scan and triggers the rescan action; the new figures
    // must count both objects.
    void rescanCountsAgain()
    {
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        if (!target)
            return;
        if (!target->keyPrefix.isEmpty())
            QSKIP("The dashboard counts a whole bucket, and the external test bucket is shared with other tests.");
        seed(*target, {{"one.txt", 10}});
        TestModel t;
        DashboardView view(t.add(target->config, target->credential), *t.model);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(tileValue(view, "objectsTile"), QString("1"), 20000);
        QTRY_VERIFY(!isScanning(view));

        seed(*target, {{"two.png", 2000}});
        view.findChild<QAction *>("rescan")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(tileValue(view, "objectsTile"), QString("2"), 20000);
        QTRY_VERIFY(!isScanning(view));
        QCOMPARE(tileValue(view, "totalSizeTile"), QString("2.0 kB"));
        QCOMPARE(bars(view), (QStringList{"PNG 2.0 kB", "TXT 10 bytes"}));
    }

    // A bucket named from a fresh UUID, so the scan fails with the missing-bucket message and the
    // object tile stays at 0.
    void missingBucketShowsTheStorageError()
    {
        std::optional<S3TestTarget> target = freshS3TestTarget();
        if (!target)
            return;
        target->config.bucket = "brisquel-missing-" + QUuid::createUuid().toString(QUuid::Id128);
        TestModel t;
        DashboardView view(t.add(target->config, target->credential), *t.model);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(errorText(view), QString("That bucket does not exist on this endpoint."), 20000);
        QVERIFY(!isScanning(view));
        QCOMPARE(tileValue(view, "objectsTile"), QString("0"));
    }

    // Two pages are read, then an error. The object and size tiles keep the 2 + 3 objects at 100
    // bytes each, that is 5 objects and 500 bytes. The second and third requests must carry the
    // tokens p2 and p3.
    void failedPageKeepsTheFiguresBeforeIt()
    {
        FaultServer server;
        scriptScan(server,
                   {Reply::xml(200, listing(0, 2, 100, "p2")), Reply::xml(200, listing(2, 3, 100, "p3")),
                    Reply::error(400, "InvalidArgument", "The marker is not valid.")});
        TestModel t;
        DashboardView view(t.addFaultServer(server), *t.model);
        view.show();
        QTRY_VERIFY(!errorText(view).isEmpty());
        QCOMPARE(errorText(view),
                 StorageError::vendor("InvalidArgument", "The marker is not valid.", 400).errorDescription());
        QVERIFY(!isScanning(view));
        QCOMPARE(tileValue(view, "objectsTile"), QString("5"));
        QCOMPARE(tileValue(view, "totalSizeTile"), QString("500 bytes"));
        QCOMPARE(tileValue(view, "typesTile"), QString("0")); // no scan has completed
        QCOMPARE(bars(view), QStringList());
        QCOMPARE(scanRequests(server).size(), 3);
        QVERIFY(scanRequests(server)[1].target.contains("continuation-token=p2"));
        QVERIFY(scanRequests(server)[2].target.contains("continuation-token=p3"));
    }

    // Closing the view while the second page is pending must close that request, and destroying
    // the view must send nothing more.
    void closingMidScanAbortsTheListing()
    {
        FaultServer server;
        scriptScan(server, {Reply::xml(200, listing(0, 3, 10, "p2")), silent()});
        TestModel t;
        auto view = std::make_unique<DashboardView>(t.addFaultServer(server), *t.model);
        view->show();
        QTRY_COMPARE(tileValue(*view, "objectsTile"), QString("3"));
        QTRY_COMPARE(scanRequests(server).size(), 2);
        QVERIFY(isScanning(*view));

        view->close();
        QTRY_VERIFY(scanRequests(server)[1].clientClosedEarly);
        // Destroys the view, then waits 100 ms so any late request would have arrived before the
        // count is checked.
        view.reset();
        QTest::qWait(100);
        QCOMPARE(scanRequests(server).size(), 2);
    }

    // The scan started by showing hangs on its first page while the rescan finishes. The spinner
    // stops when the first scan ends, and the hanging request stays open until the view is closed.
    void rescanRunsBesideTheScanOfShowing()
    {
        FaultServer server;
        // The scan of showing hangs on its first page; the rescan lists 4 objects.
        scriptScan(server, {silent(), Reply::xml(200, listing(0, 4, 250, std::nullopt))});
        TestModel t;
        DashboardView view(t.addFaultServer(server), *t.model);
        view.show();
        QTRY_COMPARE(scanRequests(server).size(), 1);

        view.findChild<QAction *>("rescan")->trigger();
        QTRY_VERIFY(!isScanning(view)); // the first scan to end stops the spinner
        QCOMPARE(tileValue(view, "objectsTile"), QString("4"));
        QCOMPARE(bars(view), QStringList{"BIN 1.0 kB"});
        QCOMPARE(errorText(view), QString());
        QVERIFY(!scanRequests(server)[0].clientClosedEarly); // left running

        view.close();
        QTRY_VERIFY(scanRequests(server)[0].clientClosedEarly);
    }

    // 100 pages of 1,000 objects at 12,345 bytes each make 100,000 objects and 1,234,500,000
    // bytes, shown as "1.2 GB". The handler reads the page number from the continuation token; 19
    // is the length of "continuation-token=", and a request with no token is page 0.
    void countsAHundredThousandObjects()
    {
        constexpr int pages = 100;
        FaultServer server;
        serveScan(server, [](const FaultServer::Request &request) {
            const qsizetype at = request.target.indexOf("continuation-token=");
            const int page = at < 0 ? 0 : request.target.mid(at + 19).split('&').first().toInt();
            const auto next = page + 1 < pages ? std::optional(QByteArray::number(page + 1)) : std::nullopt;
            return Reply::xml(200, listing(page * 1000, 1000, 12345, next));
        });
        TestModel t;
        DashboardView view(t.addFaultServer(server), *t.model);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!isScanning(view), 60000);
        QCOMPARE(errorText(view), QString());
        QCOMPARE(tileValue(view, "objectsTile"), QString("100,000"));
        QCOMPARE(tileValue(view, "totalSizeTile"), QString("1.2 GB"));
        QCOMPARE(scanRequests(server).size(), pages);
    }

    // An upload started with the AWS CLI, 1,234,567 bytes shown as 1.2 MB. The view's clock is
    // moved three hours ahead so its age reads "3 hours ago". This device holds no progress file
    // for it, so only the abort-all button is enabled.
    void unfinishedUploadOfAnotherClient()
    {
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        if (!target)
            return;
        if (!target->keyPrefix.isEmpty())
            QSKIP("The dashboard lists a whole bucket, and the external test bucket is shared with other tests.");
        QString uploadId;
        const QString failed =
            startUploadWithAwsCli(*target, "left behind/by the cli.bin", QByteArray(1'234'567, 'c'), &uploadId);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TestModel t;
        DashboardView view(t.add(target->config, target->credential), *t.model);
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
        view.setClock([&] { return later; });
        view.show();

        QTRY_COMPARE_WITH_TIMEOUT(unfinishedRows(view), QStringList{"left behind/by the cli.bin|1.2 MB|3 hours ago"},
                                  20000);
        QVERIFY(!isLookingForUnfinished(view));
        QVERIFY(!abortButton(view, "abortThisDevice")->isEnabled()); // not started here
        QVERIFY(abortButton(view, "abortAll")->isEnabled());

        QCOMPARE(abortAnswering(view, "abortAll", "cancelAbort"),
                 QString("Abort 1 unfinished upload in this bucket? Their parts, 1.2 MB in all, are deleted from the "
                         "bucket, and they cannot be resumed. An upload still running here, or in another app or on "
                         "another device, fails."));
        // The 200 ms wait lets a wrongly sent abort reach the service before the test checks the
        // upload is still listed there.
        QTest::qWait(200);
        QCOMPARE(unfinishedRows(view).size(), 1);
        QCOMPARE(keysOnTheService(*target), QStringList{"left behind/by the cli.bin"});

        abortAnswering(view, "abortAll", "confirmAbort");
        QTRY_VERIFY_WITH_TIMEOUT(view.findChild<QLabel *>("noUnfinishedUploads")->isVisible(), 20000);
        QCOMPARE(unfinishedRows(view), QStringList());
        QCOMPARE(view.findChild<QLabel *>("unfinishedError")->isVisible(), false);
        QCOMPARE(keysOnTheService(*target), QStringList());
        QVERIFY(!abortButton(view, "abortAll")->isEnabled());
    }

    // Progress files name no bucket: one whose upload another connection's bucket holds is kept.
    void uploadsOfThisDeviceAndStaleProgressFiles()
    {
        // Four uploads are set up: one of this device in the target bucket, one of this device in
        // the other bucket, a progress file whose upload id no bucket holds, and one started by
        // the AWS CLI. The dashboard lists the two in the target bucket and removes only the stale
        // progress file.
        const std::optional<S3TestTarget> target = freshS3TestTarget();
        const std::optional<S3TestTarget> other = freshS3TestTarget();
        if (!target || !other)
            return;
        if (!target->keyPrefix.isEmpty())
            QSKIP("The dashboard lists a whole bucket, and the external test bucket is shared with other tests.");
        TestModel t;
        const QString local = saveProgress(*t.model, startUpload(*target, "mine.bin", 3000));
        const QString otherBucket = saveProgress(*t.model, startUpload(*other, "elsewhere.bin", 10));
        const QString stale = saveProgress(*t.model, "2~aborted-long-ago");
        QString cliUpload;
        const QString failed = startUploadWithAwsCli(*target, "theirs.bin", QByteArray(500, 't'), &cliUpload);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The other connection is added so its bucket is known to hold the upload named in
        // otherBucket's progress file, which must therefore be kept.
        t.add(other->config, other->credential);
        DashboardView view(t.add(target->config, target->credential), *t.model);
        view.show();

        QTRY_COMPARE_WITH_TIMEOUT(unfinishedRows(view).size(), 2, 20000);
        QTRY_VERIFY(!isLookingForUnfinished(view));
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(otherBucket));
        QVERIFY(QFile::exists(local));

        // Aborting this device's uploads removes only mine.bin from the service, along with its
        // progress file; the CLI's upload and the other bucket's upload stay.
        QCOMPARE(abortAnswering(view, "abortThisDevice", "confirmAbort"),
                 QString("Abort 1 unfinished upload started on this device? Their parts, 3.0 kB in all, are deleted "
                         "from the bucket, and they cannot be resumed. An upload still running here fails."));
        QTRY_COMPARE_WITH_TIMEOUT(unfinishedRows(view).size(), 1, 20000);
        QVERIFY(unfinishedRows(view).first().startsWith("theirs.bin|500 bytes|"));
        QCOMPARE(keysOnTheService(*target), QStringList{"theirs.bin"});
        QVERIFY(!QFile::exists(local));
        QVERIFY(QFile::exists(otherBucket));
        QCOMPARE(keysOnTheService(*other), QStringList{"elsewhere.bin"});
    }

    // The unfinished-uploads listing is denied while the object scan succeeds; the denial shows in
    // its own label and the scan's error stays empty.
    void unfinishedUploadsThatCannotBeListed()
    {
        FaultServer server;
        server.setHandler([](const FaultServer::Request &request) {
            if (isUploadsListing(request))
                return Reply::error(403, "AccessDenied", "Access Denied");
            return Reply::xml(200, listing(0, 1, 10, std::nullopt));
        });
        TestModel t;
        DashboardView view(t.addFaultServer(server), *t.model);
        view.show();
        const auto *error = view.findChild<QLabel *>("unfinishedError");
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), StorageError::accessDenied("list").errorDescription());
        QVERIFY(!isLookingForUnfinished(view));
        QCOMPARE(errorText(view), QString()); // the scan of the bucket is not touched
        QCOMPARE(tileValue(view, "objectsTile"), QString("1"));
    }

    // A random connection id that matches no connection, so there is no client, the rescan does
    // nothing and the tiles keep their zero values.
    void noClientMeansNoScan()
    {
        TestModel t;
        DashboardView view(QUuid::createUuid(), *t.model);
        view.show();
        view.findChild<QAction *>("rescan")->trigger();
        QVERIFY(!isScanning(view));
        QCOMPARE(errorText(view), QString());
        QCOMPARE(tileValue(view, "objectsTile"), QString("0"));
        QCOMPARE(tileValue(view, "totalSizeTile"), QString("0 bytes"));
    }

    // Checks recent uploads for one connection with a fixed clock: newest first, 20 rows at most,
    // other connections left out, and ages that change when the clock moves.
    void recentUploadsWithRelativeTimes()
    {
        TestModel t;
        const QUuid connection = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);
        DashboardView view(connection, *t.model);
        // The clock lambda reads now by reference, so moving now later changes what the view
        // reports without rebuilding it.
        view.setClock([&] { return now; });
        view.show();
        QVERIFY(view.findChild<QLabel *>("noRecentUploads")->isVisible());
        QCOMPARE(view.findChild<QLabel *>("noRecentUploads")->text(),
                 QString("Nothing uploaded from this device yet."));

        // Appends from 25 minutes ago up to 1 minute ago, oldest first.
        for (int i = 25; i >= 1; --i)
            t.model->shared().appendUploadHistory(
                {connection, QStringLiteral("file%1.txt").arg(i), 1500, now.addSecs(-60 * i)});
        t.model->shared().appendUploadHistory({other, "elsewhere.txt", 1, now});
        t.model->shared().appendUploadHistory({connection, "photos/fresh.jpg", 2'000'000, now.addSecs(-30)});

        auto rows = [&] { return view.findChildren<QWidget *>("recentUpload"); };
        // This connection has 26 entries, but only 20 rows show: the fresh one and file1 to
        // file19, so file20 to file25 are dropped.
        QTRY_COMPARE(rows().size(), 20);
        QVERIFY(!view.findChild<QLabel *>("noRecentUploads")->isVisible());
        // Tries a QLabel of that name first and falls back to an ElidedLabel when none is found.
        auto text = [&](int row, const char *part) {
            if (auto *label = rows()[row]->findChild<QLabel *>(part))
                return label->text();
            return rows()[row]->findChild<ElidedLabel *>(part)->text();
        };
        QCOMPARE(text(0, "recentKey"), QString("photos/fresh.jpg"));
        QCOMPARE(text(0, "recentSize"), QString("2.0 MB"));
        QCOMPARE(text(0, "recentTime"), QString("30 seconds ago"));
        QCOMPARE(text(1, "recentKey"), QString("file1.txt"));
        QCOMPARE(text(1, "recentTime"), QString("1 minute ago"));
        QCOMPARE(text(19, "recentKey"), QString("file19.txt"));
        QCOMPARE(text(19, "recentTime"), QString("19 minutes ago"));

        // One hour later the newest entry is 3,630 seconds old and row 19 is 4,740 seconds old,
        // and both read "1 hour ago"; QTRY waits for the view to refresh on its own.
        now = now.addSecs(3600);
        QTRY_COMPARE(text(0, "recentTime"), QString("1 hour ago"));
        QCOMPARE(text(19, "recentTime"), QString("1 hour ago"));
    }
};

QTEST_MAIN(TestDashboardView)
#include "tst_dashboardview.moc"
