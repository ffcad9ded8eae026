/*
 * Checks MultipartUploader's pure helpers: the part size it picks for a file size and its error
 * above the object-size limit, the fingerprint text built from size and modification time, the
 * progress file path for an upload id, and reading a file's identity from disk. None of these
 * calls touches the service, and one uploader is even built with a null client just to name a
 * file.
 */
#include "core/errors/FileError.h"
#include "core/upload/MultipartUploader.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;

class TestMultipartSizing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void partSize_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("expected");
        const qint64 mib = 1024 * 1024;
        // The rows sit on each boundary. The part size starts at 32 MiB and doubles once 10,000
        // parts of the current size no longer cover the file, so 10,000 × 32 MiB = 335,544,320,000
        // bytes still takes 32 MiB and one byte more takes 64 MiB.
        QTest::newRow("empty") << qint64(0) << 32 * mib;
        QTest::newRow("100 MiB") << 100 * mib << 32 * mib;
        QTest::newRow("10,000 parts of 32 MiB") << qint64(335544320000) << 32 * mib;
        QTest::newRow("one byte more") << qint64(335544320001) << 64 * mib;
        QTest::newRow("10,000 parts of 64 MiB") << qint64(671088640000) << 64 * mib;
        // Just past 10,000 × 64 MiB, the part size goes to 128 MiB.
        QTest::newRow("128 MiB") << qint64(671088640001) << 128 * mib;
        QTest::newRow("256 MiB") << qint64(2684354560000) << 256 * mib;
        QTest::newRow("512 MiB") << qint64(2684354560001) << 512 * mib;
        QTest::newRow("10,000 parts of 512 MiB") << qint64(5368709120000) << 512 * mib;
        // Above 10,000 × 512 MiB a part is 1 GiB, and that stays so up to the maximum object size.
        QTest::newRow("1 GiB") << qint64(5368709120001) << 1024 * mib;
        QTest::newRow("5 TiB") << MultipartUploader::maxObjectSize << 1024 * mib;
    }
    void partSize()
    {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, expected);
        QCOMPARE(MultipartUploader::partSize(fileSize), expected);
    }

    void partSizeAboveLimit()
    {
        try {
            // One byte over the maximum must throw instead of returning a size.
            MultipartUploader::partSize(MultipartUploader::maxObjectSize + 1);
            QFAIL("no error");
        } catch (const StorageError &error) {
            QCOMPARE(error, StorageError::tooLarge(MultipartUploader::maxObjectSize));
            QCOMPARE(error.errorDescription(), "File exceeds the 5 TB limit.");
        }
    }

    void fingerprint_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        // The size, a hyphen, then the seconds as a decimal that keeps at least one fractional
        // digit, as 0.0 shows.
        QTest::newRow("no time") << qint64(0) << 0.0 << "0-0.0";
        QTest::newRow("whole seconds") << qint64(104857600) << 1700000000.0 << "104857600-1700000000.0";
        QTest::newRow("quarter second") << qint64(5) << 1700000000.25 << "5-1700000000.25";
        // The seconds are written with the shortest digits that read back as the same double, so
        // the long tail is cut to .1234567.
        QTest::newRow("shortest round trip") << qint64(3) << 1700000000.123456789 << "3-1700000000.1234567";
        QTest::newRow("tenth") << qint64(1) << 0.1 << "1-0.1";
        // Large values stay in plain notation, with no exponent.
        QTest::newRow("large whole number") << qint64(1) << 1e15 << "1-1000000000000000.0";
        // A time before 1970 is negative, which puts a second hyphen after the size.
        QTest::newRow("before 1970") << qint64(2) << -1.5 << "2--1.5";
    }
    void fingerprint()
    {
        QFETCH(qint64, size);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(MultipartUploader::fingerprint(size, seconds), expected);
    }

    void progressFileIsNamedByUpperCaseId()
    {
        // A null client is enough, because naming the file asks nothing of the service.
        const MultipartUploader uploader(nullptr, "/data/Brisquel/uploads");
        // The file is named by the id in upper case without braces, plus .plist, inside the given
        // directory.
        QCOMPARE(uploader.progressFile(QUuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")),
                 "/data/Brisquel/uploads/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.plist");
    }

    void identifyReadsSizeAndModificationTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a b.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345");
        file.flush(); // a later flush would move the time again
        // 1700000000250 ms is 1700000000.25 s, which gives the fingerprint checked below.
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC),
                                 QFileDevice::FileModificationTime));
        file.close();

        const MultipartUploader::FileIdentity identity = MultipartUploader::identify(path);
        QCOMPARE(identity.size, 5);
        QCOMPARE(identity.fingerprint, "5-1700000000.25");
    }

    void identifyMissingFileNamesIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("gone.bin");
        try {
            // A missing file throws a FileError that carries the path and the system's message.
            MultipartUploader::identify(path);
            QFAIL("no error");
        } catch (const FileError &error) {
            QCOMPARE(error, FileError(path, "No such file or directory"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMultipartSizing)
#include "tst_multipartsizing.moc"
