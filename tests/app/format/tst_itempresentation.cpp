/*
 * Tests how items, sizes, dates and icons are shown. ItemPresentation finds a kind label and a
 * symbolic image name from an item's key: a trailing slash makes a folder, and otherwise only the
 * last extension of the last path component counts. DisplayFormat formats byte counts in decimal
 * units and short dates for each locale. SystemIcon maps each symbolic name to theme icon names,
 * and falls back to a built-in icon when no theme icon exists.
 */
#include "app/format/DisplayFormat.h"
#include "app/format/ItemPresentation.h"
#include "app/widgets/SystemIcon.h"

#include <QApplication>
#include <QTest>

using namespace brisquel;

class ItemPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presentation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("systemImage");

        QTest::newRow("folder") << "photos/"
                                << "Folder"
                                << "folder.fill";
        // The trailing slash decides: a folder whose name ends in .jpg is still a folder.
        QTest::newRow("folder named like a picture") << "a/holiday.jpg/"
                                                     << "Folder"
                                                     << "folder.fill";
        QTest::newRow("no extension") << "README"
                                      << "File"
                                      << "doc";
        // The kind is the extension in upper case, and the match for the image ignores case.
        QTest::newRow("upper-case extension") << "photo.JPG"
                                              << "JPG"
                                              << "photo";
        // Only gz, the last extension, is looked at, and it counts as an archive.
        QTest::newRow("last extension only") << "backup.tar.gz"
                                             << "GZ"
                                             << "doc.zipper";
        // The .zip in the folder part is ignored, because only the final component is read.
        QTest::newRow("only the name counts") << "pdfs.zip/notes.pdf"
                                              << "PDF"
                                              << "doc.richtext";
        QTest::newRow("unknown extension") << "data.qqzx"
                                           << "QQZX"
                                           << "doc";
        // A dot with nothing after it is no extension, so the kind is File.
        QTest::newRow("trailing dot") << "report."
                                      << "File"
                                      << "doc";
        // A leading dot alone does not start an extension.
        QTest::newRow("dotfile") << "config/.env"
                                 << "File"
                                 << "doc";
        // With a second dot, the text after the last dot is the extension again.
        QTest::newRow("dotfile with extension") << ".bashrc.bak"
                                                << "BAK"
                                                << "doc";
        // svg is found among the images before it could count as text.
        QTest::newRow("svg is an image before text") << "logo.svg"
                                                     << "SVG"
                                                     << "photo";
        QTest::newRow("movie") << "clip.mov"
                               << "MOV"
                               << "film";
        QTest::newRow("video") << "clip.mp4"
                               << "MP4"
                               << "film";
        QTest::newRow("audio") << "song.mp3"
                               << "MP3"
                               << "waveform";
        // wwf gets the same image as pdf.
        QTest::newRow("a kind of PDF") << "form.wwf"
                                       << "WWF"
                                       << "doc.richtext";
        QTest::newRow("zip") << "a.zip"
                             << "ZIP"
                             << "doc.zipper";
        QTest::newRow("7z") << "a.7z"
                            << "7Z"
                            << "doc.zipper";
        // docx is shown as a plain document even though the file format is zipped.
        QTest::newRow("office document is not an archive") << "letter.docx"
                                                           << "DOCX"
                                                           << "doc";
        QTest::newRow("plain text") << "notes.txt"
                                    << "TXT"
                                    << "doc.text";
        QTest::newRow("markdown") << "README.md"
                                  << "MD"
                                  << "doc.text";
        QTest::newRow("source code") << "main.cpp"
                                     << "CPP"
                                     << "doc.text";
        QTest::newRow("script") << "run.py"
                                << "PY"
                                << "doc.text";
        QTest::newRow("json") << "data.json"
                              << "JSON"
                              << "doc.text";
        // Non-ASCII names still resolve by their last extension.
        QTest::newRow("emoji name") << "🎉 party.png"
                                    << "PNG"
                                    << "photo";
        QTest::newRow("right-to-left name") << "تقرير.pdf"
                                            << "PDF"
                                            << "doc.richtext";
    }

    void presentation()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, systemImage);
        // The folder flag comes from the trailing slash. The size is 10 and the other fields are
        // left empty, so only the key can affect the result.
        const RemoteItem item{key, key.endsWith('/'), 10, {}, {}, {}};
        QCOMPARE(ItemPresentation::kind(item), kind);
        QCOMPARE(ItemPresentation::systemImage(item), systemImage);
    }

    void displayName()
    {
        QCOMPARE(ItemPresentation::displayName("a"), "a");
        // The root key "/" gives a name that is shown as "(no name)".
        QCOMPARE(ItemPresentation::displayName(RemoteItem{"/", true, 0, {}, {}, {}}.name()), "(no name)");
    }

    void byteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");

        // Zero is written out as "0 bytes" and not left blank.
        QTest::newRow("zero is shown") << qint64(0) << "0 bytes"
                                       << "0 bytes";
        QTest::newRow("one") << qint64(1) << "1 byte"
                             << "1 byte";
        QTest::newRow("below a kilobyte") << qint64(999) << "999 bytes"
                                          << "999 bytes";
        QTest::newRow("decimal kilobyte") << qint64(1000) << "1.0 kB"
                                          << "1,0 kB";
        // Units are decimal: 1024 bytes is 1.024 kB, which shows as 1.0 kB.
        QTest::newRow("not 1024-based") << qint64(1024) << "1.0 kB"
                                        << "1,0 kB";
        // 999,950 bytes is 999.95 kB, which rounds to 1000.0 kB, so it moves up and shows as 1.0
        // MB.
        QTest::newRow("rounds into the next unit") << qint64(999'950) << "1.0 MB"
                                                   << "1,0 MB";
        // 12,345,678 bytes is 12.345678 MB, shown with one decimal as 12.3; German uses a decimal
        // comma.
        QTest::newRow("megabytes") << qint64(12'345'678) << "12.3 MB"
                                   << "12,3 MB";
        QTest::newRow("gigabytes") << qint64(5'000'000'000) << "5.0 GB"
                                   << "5,0 GB";
        // The largest qint64, about 9.22 × 10^18 bytes, shows as 9.2 EB without overflowing.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.2 EB"
                                 << "9,2 EB";
    }

    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(DisplayFormat::byteCount(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), english);
        QCOMPARE(DisplayFormat::byteCount(bytes, QLocale(QLocale::German, QLocale::Germany)), german);
    }

    void shortDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");

        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "Mar 5, 2024";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "5 Mar 2024";
        // Every row uses the same date, 5 March 2024, in each locale's own order and month names.
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "5. März 2024";
        QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan) << "2024年3月5日";
        QTest::newRow("hu_HU weekday last") << QLocale(QLocale::Hungarian, QLocale::Hungary) << "2024. márc. 5.";
        // The C locale gives day, abbreviated month, then year.
        QTest::newRow("C") << QLocale::c() << "5 Mar 2024";
    }

    void shortDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        // Noon UTC is the same calendar day in every time zone the test may run in.
        const QDateTime date(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
        QCOMPARE(DisplayFormat::shortDate(date, locale), expected);
    }

    void everySymbolicNameHasAnIcon_data()
    {
        QTest::addColumn<QString>("name");
        // Each name here must map to at least one theme icon name and give an icon that renders a
        // 16 by 16 pixmap.
        for (const char *name : {"folder",
                                 "folder.fill",
                                 "folder.badge.plus",
                                 "photo",
                                 "film",
                                 "waveform",
                                 "doc.richtext",
                                 "doc.zipper",
                                 "doc.text",
                                 "doc",
                                 "doc.on.doc",
                                 "chevron.right",
                                 "chevron.left",
                                 "eye",
                                 "eye.reveal",
                                 "eye.slash",
                                 "pencil",
                                 "link",
                                 "trash",
                                 "square.grid.2x2",
                                 "list.bullet",
                                 "arrow.clockwise",
                                 "exclamationmark.triangle",
                                 "square.and.arrow.up",
                                 "externaldrive",
                                 "chart.bar",
                                 "arrow.up.circle",
                                 "plus"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everySymbolicNameHasAnIcon()
    {
        QFETCH(QString, name);
        QVERIFY(!SystemIcon::themeNames(name).isEmpty());
        QVERIFY(!SystemIcon::icon(name).isNull());
        // An icon can be non-null yet draw nothing, so a real pixmap is also requested.
        QVERIFY(!SystemIcon::icon(name).pixmap(16, 16).isNull());
    }

    void themeIconsAreUsedWhenInstalled()
    {
        SystemIcon::icon("folder"); // picks the installed theme when the session names none
        // The name checks below need a real freedesktop theme, so the test is skipped without one.
        if (!QIcon::hasThemeIcon("folder"))
            QSKIP("no freedesktop icon theme installed");
        QCOMPARE(SystemIcon::icon("folder.fill").name(), "folder");
        // photo maps to the freedesktop image-x-generic icon.
        QCOMPARE(SystemIcon::icon("photo").name(), "image-x-generic");
    }

    void unknownNameFallsBackToBuiltIn()
    {
        QVERIFY(SystemIcon::themeNames("no.such.symbol").isEmpty());
        // An unknown name has no theme names, yet it still draws a built-in icon.
        QVERIFY(!SystemIcon::icon("no.such.symbol").pixmap(16, 16).isNull());
    }
};

QTEST_MAIN(ItemPresentationTest)
#include "tst_itempresentation.moc"
