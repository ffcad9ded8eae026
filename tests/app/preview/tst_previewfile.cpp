/*
 * Checks PreviewFile::safeFileName and PreviewFile::destination, which turn a remote item's name
 * into a file name that stays inside a preview folder. In the table rows, ordinary names are kept
 * as they are. ".", ".." and the empty name get a leading underscore, and slashes and NUL become
 * underscores. Long names are cut to at most 200 UTF-8 bytes without splitting a character.
 */
#include "app/preview/PreviewFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace brisquel;

class PreviewFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        QTest::newRow("right-to-left and emoji") << "تقرير 🎉.txt"
                                                 << "تقرير 🎉.txt";
        QTest::newRow("dotfile") << ".env"
                                 << ".env";
        QTest::newRow("three dots is a name") << "..."
                                              << "...";
        QTest::newRow("dot") << "."
                             << "_.";
        QTest::newRow("dot dot") << ".."
                                 << "_..";
        QTest::newRow("empty") << ""
                               << "_";
        QTest::newRow("slash") << "../../etc/passwd"
                               << ".._.._etc_passwd";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a_b";
        // 304 bytes in: the name part is cut to 196 letters, so that with ".txt" it comes to
        // exactly 200 bytes.
        QTest::newRow("long, extension kept") << QString(300, 'a') + ".txt" << QString(196, 'a') + ".txt";
        // Each letter is two UTF-8 bytes: 98 of them plus ".md" make 199 bytes, while 99 would
        // make 201.
        QTest::newRow("long two-byte letters cut whole")
            << QString(150, QChar(0x05D0)) + ".md" << QString(98, QChar(0x05D0)) + ".md";
        // Here the result is simply the first 200 bytes, "x." and 198 letters.
        QTest::newRow("long extension dropped") << "x." + QString(300, 'e') << "x." + QString(198, 'e');
    }

    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(PreviewFile::safeFileName(name), expected);
    }

    // Emoji sequences are never split: the cut falls between user-perceived characters.
    void cutsBetweenCharacters()
    {
        // Twenty copies plus ".png" are 364 bytes. Ten copies fit in 184 bytes, and an eleventh
        // would make 202.
        const QString family = QStringLiteral("👨‍👩‍👧"); // 18 UTF-8 bytes, one character
        const QString safe = PreviewFile::safeFileName(QString(family).repeated(20) + ".png");
        QVERIFY(safe.toUtf8().size() <= 200);
        QVERIFY(safe.endsWith(".png"));
        QCOMPARE(safe, QString(family).repeated(10) + ".png");
    }

    void destinationStaysInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        // Each name doubles as its row's title. None may leave the folder or end as a file name of
        // ".", "..", nothing, or more than 200 bytes.
        for (const char *name : {".", "..", "", "a/../..", "/", "//", "x/..", "../", "\x01\x02"})
            QTest::newRow(name) << QString::fromUtf8(name);
        QTest::newRow("very long") << QString(5000, 'z');
    }

    void destinationStaysInTheFolder()
    {
        QFETCH(QString, name);
        const QString folder = QDir::tempPath() + "/preview";
        const QFileInfo destination(PreviewFile::destination(folder, name));
        QCOMPARE(destination.absolutePath(), QDir(folder).absolutePath());
        QVERIFY(destination.fileName() != "." && destination.fileName() != ".." && !destination.fileName().isEmpty());
        QVERIFY(destination.fileName().toUtf8().size() <= 200);
    }
};

QTEST_GUILESS_MAIN(PreviewFileTest)
#include "tst_previewfile.moc"
