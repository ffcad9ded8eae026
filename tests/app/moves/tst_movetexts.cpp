/*
 * Checks the words describeMoveReport gives a move or copy that stopped short, and checks that
 * RemoteClipboard carries a selection through QMimeData. The report test is table-driven. Each row
 * builds a MoveReport with the local report helper, names the mode, and expects a summary plus
 * detail lines. The locale is fixed to US English first, so counts such as 1,200 come out with a
 * comma. The clipboard tests write a selection next to local file URLs and read it back, then feed
 * payloads under the clipboard's MIME type that read must turn into nothing.
 */
#include "app/moves/MoveReportText.h"
#include "app/moves/RemoteClipboard.h"

#include <QMimeData>
#include <QTest>

using namespace brisquel;

// Registers MoveReport and the optional message with Qt's meta-type system, so they can serve as
// test column types and be fetched with QFETCH.
Q_DECLARE_METATYPE(MoveReport)
Q_DECLARE_METATYPE(std::optional<MoveMessage>)

namespace {

// Builds a report from a total, the keys done, left and vanished, and an optional failure. The
// lists are taken by value and moved in, and the refusal stays unset.
MoveReport report(int total, QStringList done, QStringList left = {}, QStringList vanished = {},
                  std::optional<StorageError> failure = std::nullopt)
{
    MoveReport r;
    r.total = total;
    r.done = std::move(done);
    r.left = std::move(left);
    r.vanished = std::move(vanished);
    r.failure = std::move(failure);
    return r;
}

} // namespace

// What a move or copy says when it did not do everything, and the items it carries between
// browsers on the clipboard and in drags.
class TestMoveTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reports_data()
    {
        QTest::addColumn<MoveReport>("report");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("details");
        const StorageError denied = StorageError::accessDenied(QStringLiteral("copy"));
        MoveReport refused;
        refused.refusal = QStringLiteral("An item named “a” already exists in that folder.");
        // A refusal is shown word for word as the summary, with no detail lines; total and lists
        // keep their defaults.
        QTest::newRow("refused") << refused << true << *refused.refusal << QStringList();
        // One of three moved and two left: the summary counts the two left. The details hold the
        // error's description first, then "Still in place:" with the left keys one per line.
        QTest::newRow("failed part-way")
            << report(3, {QStringLiteral("f/a")}, {QStringLiteral("f/b"), QStringLiteral("f/")}, {}, denied) << true
            << "Could not finish: 1 of 3 items moved. The other 2 items are still where they were."
            << QStringList{denied.errorDescription(), QStringLiteral("Still in place:\nf/b\nf/")};
        // Copy mode with a single key left uses the singular "item was not copied".
        QTest::newRow("copy failed with one left")
            << report(2, {QStringLiteral("a")}, {QStringLiteral("b")}, {}, denied) << false
            << "Could not finish: 1 of 2 items copied. The other item was not copied."
            << QStringList{denied.errorDescription(), QStringLiteral("Still in place:\nb")};
        // A cancellation reads as "Stopped after" and adds no error line. 1,200 and 1,196 get
        // their group separator from the locale set in reports().
        QTest::newRow("cancelled")
            << report(1200, QStringList(4, QStringLiteral("k")), QStringList(1196, QStringLiteral("k")), {},
                      StorageError::cancelled())
            << true << "Stopped after 4 of 1,200 items moved. The other 1,196 items are still where they were."
            << QStringList{QStringLiteral("Still in place:\n") + QStringList(1196, QStringLiteral("k")).join(u'\n')};
        // Nothing failed, but one key vanished: the summary speaks only of it, in the singular,
        // and the details list it under "Disappeared:".
        QTest::newRow("one vanished")
            << report(2, {QStringLiteral("a")}, {}, {QStringLiteral("b")}) << true
            << "1 item disappeared before it could be moved: something else moved or deleted it."
            << QStringList{QStringLiteral("Disappeared:\nb")};
        // Two vanished keys in copy mode: plural wording and the copy verb.
        QTest::newRow("several vanished")
            << report(3, {QStringLiteral("a")}, {}, {QStringLiteral("b"), QStringLiteral("c")}) << false
            << "2 items disappeared before they could be copied: something else moved or deleted them."
            << QStringList{QStringLiteral("Disappeared:\nb\nc")};
    }
    void reports()
    {
        QFETCH(MoveReport, report);
        QFETCH(bool, moving);
        QFETCH(QString, summary);
        QFETCH(QStringList, details);
        // Set before describing, since the numbers in the summary are formatted with the default
        // locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const std::optional<MoveMessage> message =
            describeMoveReport(report, moving ? MoveJob::Mode::move : MoveJob::Mode::copy);
        QVERIFY(message);
        QCOMPARE(message->summary, summary);
        QCOMPARE(message->details, details);
    }

    void aCompleteRunSaysNothing()
    {
        // Both items done, nothing left, vanished or failed: no message at all.
        QVERIFY(!describeMoveReport(report(2, {QStringLiteral("a"), QStringLiteral("b/")}), MoveJob::Mode::move));
    }

    void selectionsReadBackWhole()
    {
        // Keys with a space, a slash, non-ASCII letters and URL-special characters, compared whole
        // with the cut flag after the round trip.
        const RemoteSelection selection{QUuid::createUuid(), {QStringLiteral("a b/"), QString::fromUtf8("ü+%?")}, true};
        QMimeData data;
        // A local file URL is set first, to show that writing the selection adds its own format
        // beside the URLs instead of replacing them.
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
        RemoteClipboard::write(selection, data);
        QCOMPARE(RemoteClipboard::read(&data), selection);
        QVERIFY(data.hasUrls()); // a drag's local files stay beside it
    }

    void brokenSelectionsAreNone_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("not json") << QByteArray("keys");
        QTest::newRow("no connection") << QByteArray(R"({"keys":["a"],"cut":true})");
        // Rows with no connection, an empty key list, a key that is a number, and a key that is an
        // empty string.
        QTest::newRow("no keys") << QByteArray(R"({"connection":"6f1c0a52-4a4e-4d0e-9d5c-1b1c2f4e0a11","keys":[]})");
        QTest::newRow("a key that is no text")
            << QByteArray(R"({"connection":"6f1c0a52-4a4e-4d0e-9d5c-1b1c2f4e0a11","keys":["a",3]})");
        QTest::newRow("an empty key") << QByteArray(
            R"({"connection":"6f1c0a52-4a4e-4d0e-9d5c-1b1c2f4e0a11","keys":[""]})");
    }
    void brokenSelectionsAreNone()
    {
        QFETCH(QByteArray, payload);
        QMimeData data;
        data.setData(RemoteClipboard::mimeType(), payload);
        // Each broken payload reads as nothing rather than as a partial selection, and so does a
        // null QMimeData.
        QVERIFY(!RemoteClipboard::read(&data));
        QVERIFY(!RemoteClipboard::read(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestMoveTexts)
#include "tst_movetexts.moc"
