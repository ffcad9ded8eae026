/*
 * Tests how SavedUpload::inDirectory picks the multipart progress files out of one directory, and
 * how SavedUpload::forget deletes such a file. Every test works in one temporary directory that
 * init empties first. save writes a real MultipartProgress property list, and write puts arbitrary
 * bytes on disk, so the listing meets both usable and damaged files.
 */
#include "core/records/UuidText.h"
#include "core/upload/MultipartProgress.h"
#include "core/upload/SavedUploads.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;

class TestSavedUploads : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Creates or truncates the file and aborts the whole run with qFatal when it can't be opened
    // or not every byte is written, so no test goes on with a half-made fixture; returns the full
    // path.
    QString write(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    QString save(const QString &name, const QString &uploadId)
    {
        // Every saved list has the same size and one finished part (number 1, tag "e1"), so only
        // the upload id differs between files.
        return write(name, MultipartProgress{uploadId, 33554432, {{1, QStringLiteral("e1")}}, std::nullopt}.toPlist());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The temporary directory lives as long as the test object, so files left by the previous
        // test function are removed here; QDir::Files lists only plain files.
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QVERIFY(QFile::remove(m_dir.filePath(name)));
    }

    // Only files named as the uploader names them, holding usable progress, are uploads.
    void readsTheUploadersFiles()
    {
        const QString upper = save(uuidText(QUuid::createUuid()) + ".plist", "2~first");
        const QString lower = save(uuidText(QUuid::createUuid()).toLower() + ".plist", "2~second");
        save("notes.plist", "2~not-named-by-an-id");
        save(uuidText(QUuid::createUuid()) + ".plist.tmp", "2~half-written");
        // Damaged content and a directory that carries an upload's name must both be skipped
        // rather than make the listing fail.
        write(uuidText(QUuid::createUuid()) + ".plist", "damaged");
        QVERIFY(QDir(m_dir.path()).mkdir(uuidText(QUuid::createUuid()) + ".plist"));

        QList<SavedUpload> saved = SavedUpload::inDirectory(m_dir.path());
        // Nothing here depends on the order inDirectory returns; sorting by id puts "2~first"
        // before "2~second".
        std::sort(saved.begin(), saved.end(),
                  [](const SavedUpload &a, const SavedUpload &b) { return a.uploadId < b.uploadId; });
        QCOMPARE(saved, (QList<SavedUpload>{{upper, "2~first"}, {lower, "2~second"}}));
        // A directory that does not exist gives an empty list, not an error.
        QCOMPARE(SavedUpload::inDirectory(m_dir.filePath("missing")), QList<SavedUpload>());
    }

    void forgetsOnlyTheUploadItWasReadFor()
    {
        const QString path = save(uuidText(QUuid::createUuid()) + ".plist", "2~old");
        const SavedUpload read = SavedUpload::inDirectory(m_dir.path()).first();

        save(QFileInfo(path).fileName(), "2~new"); // the uploader started over under the same name
        // The file now holds a different upload id, so forget leaves it in place.
        read.forget();
        QVERIFY(QFile::exists(path));

        // Writing the original id back makes the file match again, so the next forget deletes it.
        save(QFileInfo(path).fileName(), "2~old");
        read.forget();
        QVERIFY(!QFile::exists(path));
        read.forget(); // already gone: nothing to do
    }
};

QTEST_GUILESS_MAIN(TestSavedUploads)
#include "tst_saveduploads.moc"
