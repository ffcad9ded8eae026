/*
 * Checks how ListingReader turns an S3 listing XML body, fed to addData in pieces, into a page of
 * keys and a continuation token returned by finish. Keys are percent-decoded only when the body
 * names the url encoding. Common prefixes and keys ending in "/" become folders, and an entry
 * limit is enforced while the body is still arriving. Every refusal must be a StorageError of kind
 * vendor with code BadXML and status 200. outcome reduces either result to lines, so each case is
 * a single list comparison.
 */
#include "core/errors/StorageError.h"
#include "core/s3/ListingReader.h"

#include <QTest>

using namespace brisquel;

namespace {

// Message carried by each refusal of a malformed or unexpected body.
const QString unexpected = QStringLiteral("Unexpected list response");

// Wraps entries in a ListBucketResult root with the S3 namespace and a bucket name.
QByteArray listing(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bucket</Name>"
        + inner + "</ListBucketResult>";
}

// Names the url encoding before the entries.
QByteArray encoded(const QByteArray &inner)
{
    return listing("<EncodingType>url</EncodingType>" + inner);
}

QByteArray object(const QByteArray &key)
{
    return "<Contents><Key>" + key + "</Key><Size>1</Size></Contents>";
}

QByteArray folder(const QByteArray &prefix)
{
    return "<CommonPrefixes><Prefix>" + prefix + "</Prefix></CommonPrefixes>";
}

// The page's keys (folders end in "/ (folder)"), and its continuation; or the failure's message.
QStringList outcome(const QByteArray &body, std::optional<int> maxEntries, qsizetype pieceSize)
{
    // std::nullopt means no entry limit.
    ListingReader reader(maxEntries);
    try {
        // Splits the body into pieceSize slices, the last possibly shorter; an empty body reaches
        // finish without any addData call.
        for (qsizetype at = 0; at < body.size(); at += pieceSize)
            reader.addData(body.mid(at, pieceSize));
        const S3XML::ListPage page = reader.finish();
        QStringList lines;
        for (const RemoteItem &item : page.items)
            lines << item.key + (item.isFolder ? QStringLiteral(" (folder)") : QString());
        // A missing token prints as "none".
        lines << QStringLiteral("next: ") + page.next.value_or(QStringLiteral("none"));
        return lines;
    } catch (const StorageError &error) {
        // Any other kind, code or status becomes a "wrong error" line, which no expected list
        // contains, so the comparison fails and shows the error's description.
        if (error.kind() != StorageError::Kind::vendor || error.code() != u"BadXML" || error.status() != 200)
            return {QStringLiteral("wrong error: ") + error.errorDescription()};
        return {QStringLiteral("refused: ") + error.message()};
    }
}

} // namespace

class TestListingReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each body is read whole and again a byte at a time, as a trickling transport would hand it over.
    void pages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("maxEntries"); // 0: no limit
        QTest::addColumn<QStringList>("expected");

        // The 'b' is appended separately because "\x01b" would be read as the single escape \x1b.
        QTest::newRow("control character")
            << encoded(object("ctl/a%01b")) << 0 << QStringList{QStringLiteral("ctl/a\x01") + u'b', "next: none"};
        // Decoding follows form rules: "+" is a space and only %2B gives a plus.
        QTest::newRow("plus is a space, %2B a plus")
            << encoded(object("a+b%2Bc%20d")) << 0 << QStringList{"a b+c d", "next: none"};
        QTest::newRow("unicode, escaped and not")
            << encoded(object("caf%C3%A9/%E6%97%A5") + object(QStringLiteral("été").toUtf8())) << 0
            << QStringList{QStringLiteral("café/日"), QStringLiteral("été"), "next: none"};
        // No path normalisation: dot segments stay as written.
        QTest::newRow("dot segments kept")
            << encoded(object("a/./b") + object("a/../b") + object("x/..") + object("./a") + object("dots/.")) << 0
            << QStringList{"a/./b", "a/../b", "x/..", "./a", "dots/.", "next: none"};
        // Decoded once only: %252F gives the text %2F, not a slash.
        QTest::newRow("percent and escaped-looking text")
            << encoded(object("100%25") + object("a%252Fb")) << 0 << QStringList{"100%", "a%2Fb", "next: none"};
        QTest::newRow("byte order mark at the start of a key")
            << encoded(object("%EF%BB%BFx")) << 0 << QStringList{QStringLiteral("\uFEFFx"), "next: none"};
        // A key that decodes to end in "/" is reported as a folder, whether it comes from
        // CommonPrefixes or from Contents.
        QTest::newRow("folders decoded, a slash escaped or not")
            << encoded(folder("a%20b/") + folder("c%2F") + object("d%2F")) << 0
            << QStringList{"a b/ (folder)", "c/ (folder)", "d/ (folder)", "next: none"};
        // EncodingType placed after the entries still decodes them.
        QTest::newRow("encoding named after the entries")
            << listing(object("a%01") + "<EncodingType>url</EncodingType>") << 0
            << QStringList{QStringLiteral("a\x01"), "next: none"};
        // The token is passed on raw, neither percent- nor plus-decoded.
        QTest::newRow("continuation token is opaque") << encoded(
            "<IsTruncated>true</IsTruncated><NextContinuationToken>a%2B+b=</NextContinuationToken>" + object("k"))
                                                      << 0 << QStringList{"k", "next: a%2B+b="};
        // Without EncodingType nothing is decoded; folders are listed before objects even when
        // they come later in the body.
        QTest::newRow("not encoded: taken as written") << listing(object("a+b%2Bc 100%") + folder("x%20y/")) << 0
                                                       << QStringList{"x%20y/ (folder)", "a+b%2Bc 100%", "next: none"};
        // The encoding name is matched exactly, so "URL" does not count as the url encoding.
        QTest::newRow("another encoding: taken as written")
            << listing("<EncodingType>URL</EncodingType>" + object("a+b")) << 0 << QStringList{"a+b", "next: none"};
        // Escapes must be two hex digits that together decode to valid UTF-8.
        QTest::newRow("broken escape") << encoded(object("a%4")) << 0 << QStringList{"refused: " + unexpected};
        QTest::newRow("escape that is not hex")
            << encoded(object("a%G1")) << 0 << QStringList{"refused: " + unexpected};
        QTest::newRow("escapes that are not UTF-8")
            << encoded(object("a%FF%FE")) << 0 << QStringList{"refused: " + unexpected};
        // Only the key's own text is kept; text inside child elements is dropped.
        QTest::newRow("text of nested elements is not the key")
            << listing("<Contents><Key>a<x>b</x>c</Key></Contents>") << 0 << QStringList{"ac", "next: none"};
        // The limit counts folders and objects together, and reaching it exactly is allowed.
        QTest::newRow("as many entries as asked for") << listing(folder("f/") + object("a") + object("b")) << 3
                                                      << QStringList{"f/ (folder)", "a", "b", "next: none"};
        QTest::newRow("one more object than asked for")
            << listing(object("a") + object("b") + object("c")) << 2
            << QStringList{"refused: The listing holds more entries than the 2 asked for."};
        QTest::newRow("folders count as entries")
            << listing(folder("f/") + object("a")) << 1
            << QStringList{"refused: The listing holds more entries than the 1 asked for."};
        // An empty Contents element still counts toward the limit.
        QTest::newRow("entries without a key still count")
            << listing("<Contents/><Contents/>") << 1
            << QStringList{"refused: The listing holds more entries than the 1 asked for."};
        // chopped(5) cuts into the closing tag, so the document never ends.
        QTest::newRow("truncated") << listing(object("a")).chopped(5) << 0 << QStringList{"refused: " + unexpected};
        QTest::newRow("not a listing") << QByteArray("<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>") << 0
                                       << QStringList{"refused: " + unexpected};
        // A raw U+0001 is not allowed in XML 1.0 text, unlike the escaped %01 in the first row.
        QTest::newRow("raw control character")
            << listing(object("a\x01")) << 0 << QStringList{"refused: " + unexpected};
        // A document with a DTD is refused outright.
        QTest::newRow("doctype") << QByteArray("<!DOCTYPE ListBucketResult><ListBucketResult/>") << 0
                                 << QStringList{"refused: " + unexpected};
        // Only white space may follow the root element.
        QTest::newRow("text after the document") << listing({}) + "junk" << 0 << QStringList{"refused: " + unexpected};
        QTest::newRow("white space after the document") << listing(object("a")) + "\n \n"
                                                        << 0 << QStringList{"a", "next: none"};
        // An empty body has no root element.
        QTest::newRow("empty") << QByteArray() << 0 << QStringList{"refused: " + unexpected};
    }
    void pages()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, maxEntries);
        QFETCH(QStringList, expected);
        // 0 in the data stands for no limit.
        const std::optional<int> limit = maxEntries > 0 ? std::optional<int>(maxEntries) : std::nullopt;
        // Read in one piece and then a byte at a time, and both must agree; qMax keeps the piece
        // size at least 1 for the empty body.
        QCOMPARE(outcome(body, limit, qMax<qsizetype>(body.size(), 1)), expected);
        QCOMPARE(outcome(body, limit, 1), expected);
    }

    // The excess is refused while the body is still arriving: the rest is never waited for.
    void excessIsRefusedBeforeTheBodyEnds()
    {
        ListingReader reader(2);
        // chopped(19) removes "</ListBucketResult>", leaving the document open with the two
        // allowed entries.
        reader.addData(listing({}).chopped(19) + object("a") + object("b"));
        // The third entry throws from addData itself, before finish is ever called.
        QVERIFY_THROWS_EXCEPTION(StorageError, reader.addData(object("c")));
    }

    // A body larger than the reader's own pieces, with entries across their borders.
    void largeBodyInOneChunk()
    {
        QByteArray entries;
        QStringList keys;
        for (int i = 0; i < 1000; ++i) {
            // Each key carries %2F and %20 escapes and 150 padding bytes, making each entry
            // roughly 200 bytes.
            const QByteArray key = "folder%2Fname%20" + QByteArray::number(i) + QByteArray(150, 'k');
            entries += object(key);
            keys << QStringLiteral("folder/name ") + QString::number(i) + QString(150, u'k');
        }
        const QByteArray body = encoded(entries);
        // Over 128 KiB, so entries straddle the borders of several 64 KiB pieces.
        QVERIFY(body.size() > 2 * 64 * 1024);

        // A limit of 1000 equals the entry count, so nothing is refused.
        ListingReader reader(1000);
        reader.addData(body);
        const S3XML::ListPage page = reader.finish();
        QStringList read;
        for (const RemoteItem &item : page.items)
            read << item.key;
        QCOMPARE(read, keys);
    }
};

QTEST_GUILESS_MAIN(TestListingReader)
#include "tst_listingreader.moc"
