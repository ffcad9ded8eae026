/*
 * Runs moveKeys and copyObject against a live S3 bucket, then checks the reports, the resulting
 * keys and the object contents. Qt Test calls init before every test function. init builds a
 * client for the target from freshS3TestTarget and writes a small local file that each uploaded
 * key is filled from. The helpers key, keys and everything confine names to the target's key
 * prefix. Each test seeds keys with putKeys, runs a MoveJob through run, and compares the
 * MoveReport's done, left, vanished, refusal and failure fields with a new listing of the prefix.
 */
#include "core/http/HttpSession.h"
#include "core/move/KeyMover.h"
#include "core/s3/S3Client.h"
#include "tests/support/BucketKeys.h"
#include "tests/support/FileDigest.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

namespace {

// Prepends prefix to each name, keeping their order; an empty name yields the prefix itself, which
// is how makeFolder produces a folder's own marker key.
QStringList withPrefix(const QString &prefix, const QStringList &names)
{
    QStringList keys;
    for (const QString &name : names)
        keys.append(prefix + name);
    return keys;
}

} // namespace

// Moves and copies of files and folders against a real S3 service.
class TestKeyMover : public QObject {
    Q_OBJECT

    HttpSession m_session;
    // Holds the upload source and every file downloaded for content checks.
    QTemporaryDir m_dir;
    // Empty when freshS3TestTarget returns nothing; its keyPrefix scopes every key a test creates
    // or lists.
    std::optional<S3TestTarget> m_target;
    // Shared because moveKeys is handed the pointer itself, while the other helpers take
    // *m_client.
    std::shared_ptr<S3Client> m_client;
    // Path of the local file holding the 11 bytes "small bytes", the body of every key this test
    // uploads with putKeys.
    QString m_small;

    QString key(const QString &name) const { return m_target->keyPrefix + name; }
    QStringList keys(const QStringList &names) const { return withPrefix(m_target->keyPrefix, names); }
    // Tests that compare this list unsorted rely on S3 returning keys in key order.
    QStringList everything() { return runAsync(keysUnder(*m_client, m_target->keyPrefix)); }
    MoveReport run(MoveJob job, CancelToken cancel = {}) { return runAsync(moveKeys(m_client, job, cancel), 120s); }

    // A folder with its marker, files beside a subfolder, and names S3 has to encode.
    QStringList makeFolder(const QString &folder)
    {
        // The empty name yields the folder key itself and "sub/" the subfolder's marker, so each
        // folder is six keys: two markers and four files.
        const QStringList names{QString(),
                                QStringLiteral("a.txt"),
                                QStringLiteral("with space+plus%percent?.txt"),
                                QString::fromUtf8("ünïcødé 文件.txt"),
                                QStringLiteral("sub/"),
                                QStringLiteral("sub/deep.txt")};
        const QStringList made = withPrefix(key(folder), names);
        runAsync(putKeys(*m_client, made, m_small));
        return made;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test function, so every test gets its own target and client.
        m_target = freshS3TestTarget();
        if (m_target)
            m_client = std::make_shared<S3Client>(m_target->config, m_target->credential, &m_session);
        // Rewritten on every init; its 11 bytes are what downloaded copies are compared with.
        m_small = writeLocalFile(m_dir.filePath(QStringLiteral("small")), "small bytes");
    }

    void movingAFolderMovesEveryKeyAndDeletesTheSources()
    {
        QVERIFY(m_client);
        const QStringList sources = makeFolder(QStringLiteral("photos/"));
        // Shares the "photos" start but lies outside "photos/", so it must stay put while the
        // folder moves.
        runAsync(putKeys(*m_client, {key(QStringLiteral("photos-elsewhere.txt"))}, m_small));
        QList<std::pair<int, int>> steps;
        // Renaming the folder key to "pictures" moves all six keys under "pictures/"; at most
        // three are worked on at once, and progress records each (done, total) step.
        MoveJob job{.items = {MoveRules::renamed(key(QStringLiteral("photos/")), QStringLiteral("pictures"))},
                    .inFlight = 3,
                    .progress = [&](int done, int total) {
                        steps.append({done, total});
                    }};

        const MoveReport report = run(job);

        QVERIFY(report.isComplete());
        // The total counts marker keys too: 4 files + 2 markers = 6.
        QCOMPARE(report.total, 6);
        // Compared as sets because with three copies in flight the completion order can vary.
        QCOMPARE(QSet(report.done.cbegin(), report.done.cend()), QSet(sources.cbegin(), sources.cend()));
        // One progress call per key, the last at (6, 6).
        QCOMPARE(steps.size(), 6);
        QCOMPARE(steps.last(), std::pair(6, 6));
        QStringList moved = sources;
        // Maps each source to its expected destination by swapping the folder part, e.g. prefix +
        // "photos/sub/deep.txt" becomes prefix + "pictures/sub/deep.txt".
        moved.replaceInStrings(key(QStringLiteral("photos/")), key(QStringLiteral("pictures/")));
        QStringList expected = moved + keys({QStringLiteral("photos-elsewhere.txt")});
        QStringList found = everything();
        expected.sort();
        found.sort();
        // The sources are gone, the destinations exist, and the neighbouring file is untouched.
        QCOMPARE(found, expected);
        const QString copied = m_dir.filePath(QStringLiteral("copied"));
        // Index 3 is the Unicode-named file; downloading it shows the encoded key was moved along
        // with its body.
        runAsync(m_client->get(moved.at(3), std::nullopt, copied));
        QCOMPARE(readLocalFile(copied), QByteArray("small bytes"));
    }

    void copyingKeepsTheSources()
    {
        QVERIFY(m_client);
        const QStringList sources = makeFolder(QStringLiteral("docs/"));
        runAsync(putKeys(*m_client, {key(QStringLiteral("note.txt"))}, m_small));
        // placedIn keeps each item's name, so docs/ lands at archive/docs/ and note.txt at
        // archive/note.txt; copy mode leaves the sources in place.
        MoveJob job{.items = {MoveRules::placedIn(key(QStringLiteral("docs/")), key(QStringLiteral("archive/"))),
                              MoveRules::placedIn(key(QStringLiteral("note.txt")), key(QStringLiteral("archive/")))},
                    .mode = MoveJob::Mode::copy};

        const MoveReport report = run(job);

        QVERIFY(report.isComplete());
        // Six keys from the folder plus the single file.
        QCOMPARE(report.done.size(), 7);
        QStringList copies = sources;
        copies.replaceInStrings(key(QStringLiteral("docs/")), key(QStringLiteral("archive/docs/")));
        // Originals and copies side by side, including archive/note.txt.
        QStringList expected =
            sources + copies + keys({QStringLiteral("note.txt"), QStringLiteral("archive/note.txt")});
        QStringList found = everything();
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
    }

    void largeObjectsAreCopiedInPartsWithTheirMetadata()
    {
        QVERIFY(m_client);
        // 11 MiB plus 123 bytes, so 5 MiB parts give three: 5, 5 and just over 1 MiB.
        QByteArray content(11 * 1024 * 1024 + 123, Qt::Uninitialized);
        // Random content makes any dropped or misplaced byte range show up in the SHA-256
        // comparison.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
        const QString source = writeLocalFile(m_dir.filePath(QStringLiteral("large")), content);
        const QString from = key(QStringLiteral("large.bin"));
        // Builds the source as a two-part multipart upload with a content type and user metadata,
        // which the copy must then carry over.
        const QString uploadId = runAsync(
            m_client->createMultipartCopy(from,
                                          {.contentType = QStringLiteral("application/x-test"),
                                           .metadata = {{QStringLiteral("origin"), QStringLiteral("camera")}}}));
        // The parts are half and half + 1 bytes, covering the odd total exactly; both exceed the 5
        // MiB minimum for a part that isn't last.
        const qint64 half = content.size() / 2;
        const QMap<int, QString> parts{{1, runAsync(m_client->uploadPart(from, uploadId, 1, source, 0, half))},
                                       {2, runAsync(m_client->uploadPart(from, uploadId, 2, source, half, half + 1))}};
        runAsync(m_client->completeMultipart(from, uploadId, parts));

        // Objects above 5 MiB are copied in 5 MiB parts.
        const CopySizing sizing{.partsAbove = 5 * 1024 * 1024, .partSize = 5 * 1024 * 1024};
        // For this size the part size stays at 5 MiB, which gives the three parts that the ETag
        // check below expects.
        QCOMPARE(copyPartSize(content.size(), sizing), 5 * 1024 * 1024);
        const QString to = key(QStringLiteral("copy of large.bin"));
        runAsync(copyObject(*m_client, from, content.size(), to, sizing, {}), 120s);

        const QString copied = m_dir.filePath(QStringLiteral("copied"));
        runAsync(m_client->get(to, std::nullopt, copied));
        QCOMPARE(sha256OfFile(copied), sha256OfFile(source));
        const ObjectProperties properties = runAsync(m_client->properties(to));
        QCOMPARE(properties.contentType, QStringLiteral("application/x-test"));
        QCOMPARE(properties.metadata,
                 (QList<std::pair<QString, QString>>{{QStringLiteral("origin"), QStringLiteral("camera")}}));
        QVERIFY(properties.etag.endsWith(QStringLiteral("-3"))); // 5 + 5 + 1 MiB
        // The completed copy leaves no multipart upload open under the prefix.
        QCOMPARE(runAsync(m_client->listMultipartUploads(m_target->keyPrefix)).size(), 0);
    }

    void aFailedCopyInPartsLeavesNoUpload()
    {
        QVERIFY(m_client);
        // partsAbove = 1 sends any object over one byte down the multipart path.
        const CopySizing sizing{.partsAbove = 1, .partSize = 5 * 1024 * 1024};
        // The listing said it was large; it is gone by the time of the copy.
        const QString gone = key(QStringLiteral("gone.bin"));
        // The size 100 is supplied by the caller, so the copy goes ahead in parts for a key that
        // no longer exists and must report noSuchKey.
        QCOMPARE(storageErrorOf(copyObject(*m_client, gone, 100, key(QStringLiteral("to")), sizing, {})).kind(),
                 StorageError::Kind::noSuchKey);
        // Its parts fail: a part of a multipart upload must be at least 5 MiB, except the last.
        const QString small = key(QStringLiteral("small.txt"));
        runAsync(putKeys(*m_client, {small}, m_small));
        // One-byte parts turn the 11-byte object into 11 parts, all but the last below S3's 5 MiB
        // minimum.
        const CopySizing tiny{.partsAbove = 1, .partSize = 1};
        // Only the kind is pinned down, as something other than cancelled; which error S3 returns
        // is left open.
        QVERIFY(storageErrorOf(copyObject(*m_client, small, 11, key(QStringLiteral("to")), tiny, {})).kind()
                != StorageError::Kind::cancelled);
        // Neither failure leaves an open multipart upload or a "to" key; only small.txt remains.
        QCOMPARE(runAsync(m_client->listMultipartUploads(m_target->keyPrefix)).size(), 0);
        QCOMPARE(everything(), QStringList{small});
    }

    void refusalsCopyNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name"); // renamed to this, or with a "/", moved to it
        QTest::addColumn<QString>("message");
        // Rows cover clashes with an existing name, a folder placed under itself, and bad names.
        QTest::newRow("onto a file") << "box/a.txt"
                                     << "b.txt"
                                     << "An item named “b.txt” already exists in that folder.";
        // box/sub/ exists only through box/sub/c.txt, with no marker key, yet its name still
        // blocks the rename.
        QTest::newRow("onto a folder") << "box/a.txt"
                                       << "sub"
                                       << "An item named “sub” already exists in that folder.";
        // The folder renamed to b.txt would share its name with the file box/b.txt.
        QTest::newRow("folder onto a file") << "box/sub/"
                                            << "b.txt"
                                            << "An item named “b.txt” already exists in that folder.";
        // box/ placed in box/sub/ would become box/sub/box/, inside itself.
        QTest::newRow("folder into itself") << "box/"
                                            << "box/sub/"
                                            << "“box” can’t go into itself or one of its own folders.";
        QTest::newRow("folder into its own folder") << "box/sub/"
                                                    << "box/sub/"
                                                    << "“sub” can’t go into itself or one of its own folders.";
        QTest::newRow("empty name") << "box/a.txt"
                                    << ""
                                    << "A name can’t be empty.";
        QTest::newRow("blank name") << "box/sub/"
                                    << "  "
                                    << "A name can’t be empty.";
        QTest::newRow("name with a slash") << "box/a.txt"
                                           << "x/y"
                                           << "A name can’t contain “/”: it would put the item in a folder.";
    }
    void refusalsCopyNothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QVERIFY(m_client);
        const QStringList before =
            keys({QStringLiteral("box/a.txt"), QStringLiteral("box/b.txt"), QStringLiteral("box/sub/c.txt")});
        runAsync(putKeys(*m_client, before, m_small));
        // A trailing "/" makes the name a folder key for placedIn; otherwise it is a new name in
        // the same folder.
        const bool intoFolder = name.endsWith(QLatin1Char('/'));
        const MoveItem item =
            intoFolder ? MoveRules::placedIn(key(source), key(name)) : MoveRules::renamed(key(source), name);
        // The valid rename of b.txt comes first, so one refused item stops the whole job before
        // any copy. The "onto a file" row also shows that clashes are judged against existing
        // keys, even though b.txt is being renamed away in the same job.
        const MoveReport report =
            run({.items = {MoveRules::renamed(key(QStringLiteral("box/b.txt")), QStringLiteral("fine.txt")), item}});

        QCOMPARE(report.refusal, message);
        // A refusal is neither a failure nor partial progress.
        QVERIFY(report.done.isEmpty() && !report.failure);
        // Compared unsorted because before is already in key order.
        QCOMPARE(everything(), before);
    }

    void aSourceThatVanishesIsReportedNotMoved()
    {
        QVERIFY(m_client);
        QStringList names;
        // No folder marker here: the folder consists of the ten files alone.
        for (int i = 0; i < 10; ++i)
            names.append(QStringLiteral("many/%1.txt").arg(i));
        runAsync(putKeys(*m_client, keys(names), m_small));
        // The last of ten keys, with only two copies in flight, so the deletion at the first
        // progress step can land before its copy starts.
        const QString vanishing = key(QStringLiteral("many/9.txt"));
        MoveJob job{.items = {MoveRules::renamed(key(QStringLiteral("many/")), QStringLiteral("moved"))},
                    .inFlight = 2};
        // Someone else deletes it after the listing, while the first copies are under way.
        job.progress = [&, deleted = false](int, int) mutable {
            // std::exchange returns the old flag and sets it, so the delete runs only on the first
            // progress call.
            if (!std::exchange(deleted, true))
                runAsync(m_client->deleteKeys({vanishing}));
        };

        const MoveReport report = run(job);

        // A vanished source makes the report incomplete without counting as a failure or leaving
        // anything in left.
        QVERIFY(!report.isComplete());
        QCOMPARE(report.vanished, QStringList{vanishing});
        QVERIFY(!report.failure && report.left.isEmpty());
        QCOMPARE(report.done.size(), 9);
        QVERIFY(!report.done.contains(vanishing));
        QStringList moved = keys(names.mid(0, 9));
        moved.replaceInStrings(key(QStringLiteral("many/")), key(QStringLiteral("moved/")));
        // Nothing remains under many/, and moved/ holds 0 to 8 in listing order.
        QCOMPARE(everything(), moved);
    }

    // A key too long at the destination fails; the others move, and it stays where it was.
    void aFailurePartWayLeavesItsSourceAndReportsIt()
    {
        QVERIFY(m_client);
        const QString longName = QString(900, QLatin1Char('n'));
        const QStringList sources =
            keys({QStringLiteral("f/"), QStringLiteral("f/short.txt"), QStringLiteral("f/") + longName});
        runAsync(putKeys(*m_client, sources, m_small));
        // The 900-character name fits as a source key, but under this 201-character folder its
        // destination is over 1,100 bytes, beyond S3's 1,024-byte key limit.
        const QString far = key(QString(200, QLatin1Char('d')) + QStringLiteral("/"));

        // Moves f/ into the long folder: short.txt fits there, the long file does not.
        const MoveReport report = run({.items = {MoveRules::placedIn(key(QStringLiteral("f/")), far)}});

        QVERIFY(report.failure);
        QVERIFY(!report.isComplete());
        QCOMPARE(report.done, QStringList{key(QStringLiteral("f/short.txt"))});
        QStringList left = report.left;
        left.sort();
        // The marker f/ stays in left alongside the long file, so the folder still shows at its
        // old place.
        QCOMPARE(left, (QStringList{key(QStringLiteral("f/")), key(QStringLiteral("f/") + longName)}));
        QStringList found = everything();
        QVERIFY(found.contains(key(QStringLiteral("f/") + longName)));
        QVERIFY(found.contains(key(QStringLiteral("f/"))));
        // short.txt arrived at the destination and its source was deleted.
        QVERIFY(found.contains(far + QStringLiteral("f/short.txt")));
        QVERIFY(!found.contains(key(QStringLiteral("f/short.txt"))));
    }

    void cancellingStopsTheCopiesAndDeletesOnlyWhatWasCopied()
    {
        QVERIFY(m_client);
        // A marker plus twenty files named 00 to 19, 21 keys in all.
        QStringList names{QStringLiteral("c/")};
        for (int i = 0; i < 20; ++i)
            names.append(QStringLiteral("c/%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        runAsync(putKeys(*m_client, keys(names), m_small));
        CancelToken cancel;
        MoveJob job{.items = {MoveRules::renamed(key(QStringLiteral("c/")), QStringLiteral("d"))}, .inFlight = 2};
        // Cancels as the fourth key completes; copies still in flight at that moment are not
        // counted as done.
        job.progress = [&](int done, int) {
            if (done == 4)
                cancel.cancel();
        };

        const MoveReport report = run(job, cancel);

        QCOMPARE(report.failure->kind(), StorageError::Kind::cancelled);
        QCOMPARE(report.done.size(), 4);
        // 21 keys - 4 done = 17 left, the marker among them.
        QCOMPARE(report.left.size(), 17);
        QVERIFY(report.left.contains(key(QStringLiteral("c/"))));
        const QStringList found = everything();
        for (const QString &done : report.done) {
            // Each done key has left the source and reached d/.
            QVERIFY2(!found.contains(done), qPrintable(done));
            // QString(done) makes a copy first because replace changes the string it is called on.
            QVERIFY(found.contains(QString(done).replace(key(QStringLiteral("c/")), key(QStringLiteral("d/")))));
        }
        for (const QString &left : report.left)
            QVERIFY2(found.contains(left), qPrintable(left));
    }
};

QTEST_GUILESS_MAIN(TestKeyMover)
#include "tst_keymover.moc"
