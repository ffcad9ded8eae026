/*
 * Checks the binary property-list record that MultipartProgress writes and reads, using libplist.
 * Values must come back unchanged, the stored layout is inspected key by key, and bytes that are
 * damaged, mistyped or cut short must decode to nothing. storedRecord builds a valid record
 * directly with libplist and then applies one edit, so each undecodable row differs from a good
 * record in a single key.
 */
#include "core/upload/MultipartProgress.h"

#include <QTest>
#include <plist/plist.h>

#include <cstdlib>
#include <functional>

using namespace brisquel;

namespace {

using Edit = std::function<void(plist_t root)>;

// Binary form of a node; frees the node.
QByteArray binaryBytes(plist_t node)
{
    // libplist allocates the output. It is copied into the QByteArray before both the buffer and
    // the node are freed, so the caller is left owning nothing from libplist.
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    QByteArray data(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(node);
    return data;
}

// A valid stored record with one edit applied, as another writer (or damage) might leave it.
QByteArray storedRecord(const Edit &edit)
{
    // The keys the stored form uses: uploadId, partSize as an unsigned integer, completedParts
    // keyed by decimal part number, and fingerprint.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "uploadId", plist_new_string("2~abc"));
    plist_dict_set_item(root, "partSize", plist_new_uint(33554432));
    plist_t parts = plist_new_dict();
    plist_dict_set_item(parts, "1", plist_new_string("etag-1"));
    plist_dict_set_item(root, "completedParts", parts);
    plist_dict_set_item(root, "fingerprint", plist_new_string("100-1700000000.0"));
    // The edit runs on the finished tree, so it can replace, remove or add any key before
    // serialising.
    edit(root);
    return binaryBytes(root);
}

} // namespace

class TestMultipartProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<MultipartProgress>("progress");
        // Upload ids can contain characters such as ., ~, / and +, and these must come back
        // unchanged.
        QTest::newRow("parts and fingerprint") << MultipartProgress{
            "VXBsb2FkIElE.2~x/y+z", 67108864, {{1, "a1"}, {2, "b2"}, {10, "c10"}}, QString("104857600-1700000000.25")};
        QTest::newRow("no fingerprint") << MultipartProgress{"u", 33554432, {{3, "e"}}, std::nullopt};
        QTest::newRow("no parts") << MultipartProgress{"u", 1073741824, {}, QString("0-0.0")};
        // An empty ETag is still a value and must not be dropped.
        QTest::newRow("empty etag") << MultipartProgress{"u", 33554432, {{1, ""}}, std::nullopt};
        // Non-ASCII text in every string field must survive the encoding.
        QTest::newRow("non-ASCII") << MultipartProgress{"ü", 33554432, {{1, "é"}}, QString("ß")};
    }
    void roundTrip()
    {
        QFETCH(MultipartProgress, progress);
        const std::optional<MultipartProgress> decoded = MultipartProgress::fromPlist(progress.toPlist());
        QVERIFY(decoded);
        QCOMPARE(*decoded, progress);
    }

    // The stored form is a contract with files left by earlier runs: check it key by key.
    void storedForm()
    {
        // There is no fingerprint, so the record should have exactly three keys and no fingerprint
        // key at all.
        const MultipartProgress progress{"up-1", 33554432, {{1, "e1"}, {2, "e2"}, {10, "e10"}}, std::nullopt};
        const QByteArray data = progress.toPlist();
        // bplist00 is the magic at the start of every binary property list.
        QVERIFY(data.startsWith("bplist00"));

        plist_t root = nullptr;
        // Parsed with libplist itself, so the check does not depend on fromPlist.
        plist_from_bin(data.constData(), data.size(), &root);
        QVERIFY(root);
        QCOMPARE(plist_get_node_type(root), PLIST_DICT);
        QCOMPARE(plist_dict_get_size(root), 3u);
        QVERIFY(!plist_dict_get_item(root, "fingerprint"));
        QCOMPARE(QString::fromUtf8(plist_get_string_ptr(plist_dict_get_item(root, "uploadId"), nullptr)), "up-1");
        plist_t partSize = plist_dict_get_item(root, "partSize");
        // partSize must be stored as an unsigned integer, not as a string or a real.
        QCOMPARE(plist_get_node_type(partSize), PLIST_UINT);
        uint64_t value = 0;
        plist_get_uint_val(partSize, &value);
        QCOMPARE(value, 33554432u);
        plist_t parts = plist_dict_get_item(root, "completedParts");
        QCOMPARE(plist_get_node_type(parts), PLIST_DICT);
        QCOMPARE(plist_dict_get_size(parts), 3u);
        // Part keys are decimal strings, here "10" for part 10.
        QCOMPARE(QString::fromUtf8(plist_get_string_ptr(plist_dict_get_item(parts, "10"), nullptr)), "e10");
        plist_free(root);
    }

    void undecodable_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a property list at all, not even close");
        // The magic alone, with no body after it.
        QTest::newRow("magic only") << QByteArray("bplist00");
        // A well-formed property list whose root is not a dictionary.
        QTest::newRow("root is a string") << binaryBytes(plist_new_string("x"));
        QTest::newRow("no uploadId") << storedRecord([](plist_t r) { plist_dict_remove_item(r, "uploadId"); });
        QTest::newRow("no partSize") << storedRecord([](plist_t r) { plist_dict_remove_item(r, "partSize"); });
        QTest::newRow("no completedParts")
            << storedRecord([](plist_t r) { plist_dict_remove_item(r, "completedParts"); });
        QTest::newRow("uploadId not a string")
            << storedRecord([](plist_t r) { plist_dict_set_item(r, "uploadId", plist_new_uint(7)); });
        QTest::newRow("partSize a string")
            << storedRecord([](plist_t r) { plist_dict_set_item(r, "partSize", plist_new_string("33554432")); });
        // A part size of zero is refused.
        QTest::newRow("partSize zero") << storedRecord(
            [](plist_t r) { plist_dict_set_item(r, "partSize", plist_new_uint(0)); });
        // uint64_t(-5) wraps to 2^64 − 5, far above any qint64, and the record must be refused.
        QTest::newRow("partSize negative")
            << storedRecord([](plist_t r) { plist_dict_set_item(r, "partSize", plist_new_uint(uint64_t(-5))); });
        QTest::newRow("completedParts a list")
            << storedRecord([](plist_t r) { plist_dict_set_item(r, "completedParts", plist_new_array()); });
        // Adds a key named one next to part 1. A single key that is not decimal spoils the whole
        // record.
        QTest::newRow("part number not decimal") << storedRecord([](plist_t r) {
            plist_dict_set_item(plist_dict_get_item(r, "completedParts"), "one", plist_new_string("e"));
        });
        // Adds part 2 with an integer where an ETag string belongs.
        QTest::newRow("etag not a string") << storedRecord(
            [](plist_t r) { plist_dict_set_item(plist_dict_get_item(r, "completedParts"), "2", plist_new_uint(2)); });
        QTest::newRow("fingerprint not a string")
            << storedRecord([](plist_t r) { plist_dict_set_item(r, "fingerprint", plist_new_uint(1)); });
    }
    void undecodable()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!MultipartProgress::fromPlist(data));
    }

    // A write cut short by a crash or a full disk leaves a prefix of the file.
    void truncatedAtEveryLength()
    {
        // A record with every field set, so a cut can land inside any of the keys.
        const QByteArray data =
            MultipartProgress{"upload", 33554432, {{1, "a"}, {2, "b"}, {3, "c"}}, QString("1-2.0")}.toPlist();
        // Every proper prefix, from zero bytes up to one byte short of the whole, must fail to
        // decode. The failing length is printed.
        for (qsizetype length = 0; length < data.size(); ++length)
            QVERIFY2(!MultipartProgress::fromPlist(data.left(length)), qPrintable(QString::number(length)));
    }
};

QTEST_GUILESS_MAIN(TestMultipartProgress)
#include "tst_multipartprogress.moc"
