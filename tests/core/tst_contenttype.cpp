/*
 * Checks contentTypeOf on files written into a temporary directory. A known extension decides the
 * type in any letter case, even when the bytes say otherwise. The file's first bytes decide only
 * when there is no extension. Anything unrecognised or empty is application/octet-stream. Each
 * data row gives the file name, its bytes and the expected type.
 */
#include "core/upload/ContentType.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;

namespace {

// The explicit length of 16 keeps the embedded zero bytes; without it the array would stop at the
// first zero.
const QByteArray pngStart("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const QByteArray pdfStart("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");

} // namespace

class TestContentType : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void byNameThenContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("png") << "photo.png" << pngStart << "image/png";
        QTest::newRow("pdf") << "report.pdf" << pdfStart << "application/pdf";
        QTest::newRow("text") << "notes.txt" << QByteArray("hello\n") << "text/plain";
        QTest::newRow("extension in capitals") << "PHOTO.PNG" << pngStart << "image/png";
        QTest::newRow("the name wins over the content") << "notes.txt" << pngStart << "text/plain";
        QTest::newRow("no extension: png by content") << "photo" << pngStart << "image/png";
        QTest::newRow("no extension: pdf by content") << "scan" << pdfStart << "application/pdf";
        QTest::newRow("no extension: text by content") << "letter" << QByteArray("Dear reader,\n") << "text/plain";
        // The length 7 is passed for the same reason: the bytes begin with a zero.
        QTest::newRow("unknown kind") << "blob.qqzz" << QByteArray("\x00\x01\x02\xff\xfe\x00\x10", 7)
                                      << "application/octet-stream";
        QTest::newRow("empty, no extension") << "empty" << QByteArray() << "application/octet-stream";
        // An empty file with a known extension is still typed by its name, since no content check
        // is needed.
        QTest::newRow("empty pdf by name") << "blank.pdf" << QByteArray() << "application/pdf";
    }
    void byNameThenContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QVERIFY(m_dir.isValid());
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Comparing the written count catches a short write before the type is read.
        QCOMPARE(file.write(content), content.size());
        file.close();
        QCOMPARE(contentTypeOf(file.fileName()), expected);
    }
};

QTEST_GUILESS_MAIN(TestContentType)
#include "tst_contenttype.moc"
