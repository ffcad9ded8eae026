/*
 * Feeds hand-built ListMultipartUploads bodies to S3XML::listMultipartUploads and checks both what
 * it reads and what it refuses. uploadsResult wraps entries in the result element, and upload
 * writes one entry with the owner, initiator and storage class fields that answers carry. describe
 * flattens a parsed page into lines that can be compared. Accepted bodies must yield keys, upload
 * ids, optional start times and, on truncated pages only, both next-page markers. Every malformed
 * body must throw the same BadXML vendor error with status 200.
 */
#include "core/errors/StorageError.h"
#include "core/s3/S3XML.h"
#include "core/s3/UploadsListing.h"

#include <QTest>

using namespace brisquel;

namespace {

// Adds the declaration, the namespaced opening element and a bucket; the caller supplies the
// truncation flag, markers and entries in any order.
QByteArray uploadsResult(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListMultipartUploadsResult "
           "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Bucket>bkt</Bucket>"
        + inner + "</ListMultipartUploadsResult>";
}

// As services write an upload, with the owner and initiator this client has no use for.
QByteArray upload(const QByteArray &key, const QByteArray &uploadId, const QByteArray &initiated)
{
    // The owner's DisplayName holds the text 'Key>x', which must not be taken for a key; only the
    // Key element counts.
    return "<Upload><Key>" + key + "</Key><UploadId>" + uploadId
        + "</UploadId><Initiator><ID>i</ID><DisplayName>Someone</DisplayName></Initiator>"
          "<Owner><ID>o</ID><DisplayName>Key>x</DisplayName></Owner><StorageClass>STANDARD</StorageClass>"
          "<Initiated>"
        + initiated + "</Initiated></Upload>";
}

// "key|id|initiated" per upload, then "next key|next id" or "last page".
QStringList describe(const S3XML::UploadsPage &page)
{
    QStringList lines;
    // Start times print in ISO form with milliseconds, so a time written without fractions, such
    // as T13:30:05Z, comes back as T13:30:05.000Z.
    for (const UnfinishedUpload &unfinished : page.uploads)
        lines << unfinished.key + '|' + unfinished.uploadId + '|'
                + (unfinished.initiated ? unfinished.initiated->toString(Qt::ISODateWithMs) : QStringLiteral("none"));
    // next is set only for a page that continues, and it then carries both the key marker and the
    // upload id marker.
    lines << (page.next ? "next " + page.next->key + '|' + page.next->uploadId : QStringLiteral("last page"));
    return lines;
}

} // namespace

class TestUploadsListing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAPage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two uploads, last page")
            << uploadsResult("<IsTruncated>false</IsTruncated>" + upload("a/b.bin", "U1", "2026-03-14T12:00:00.000Z")
                             + upload("c.bin", "U2", "2026-03-14T13:30:05Z"))
            << QStringList{"a/b.bin|U1|2026-03-14T12:00:00.000Z", "c.bin|U2|2026-03-14T13:30:05.000Z", "last page"};
        QTest::newRow("no uploads") << uploadsResult("<IsTruncated>false</IsTruncated>") << QStringList{"last page"};
        QTest::newRow("truncated: both markers")
            << uploadsResult(upload("k", "U1", "2026-03-14T12:00:00Z")
                             + "<NextKeyMarker>k</NextKeyMarker><NextUploadIdMarker>U1</NextUploadIdMarker>"
                               "<IsTruncated>true</IsTruncated>")
            << QStringList{"k|U1|2026-03-14T12:00:00.000Z", "next k|U1"};
        // Markers alone do not make a next page: with IsTruncated false they must be dropped.
        QTest::newRow("markers of a last page ignored")
            << uploadsResult("<NextKeyMarker>k</NextKeyMarker><NextUploadIdMarker>U1</NextUploadIdMarker>"
                             "<IsTruncated>false</IsTruncated>")
            << QStringList{"last page"};
        // The encoding type may come after the entries, as in Swift's answers.
        QTest::newRow("url-encoded keys and key marker decoded")
            << uploadsResult(upload("caf%C3%A9+menu%2B%25.txt", "U1", "2026-03-14T12:00:00Z")
                             + "<NextKeyMarker>a%26b</NextKeyMarker><NextUploadIdMarker>U%2B1</NextUploadIdMarker>"
                               "<EncodingType>url</EncodingType><IsTruncated>true</IsTruncated>")
            << QStringList{QString::fromUtf8("café menu+%.txt|U1|2026-03-14T12:00:00.000Z"), "next a&b|U%2B1"};
        QTest::newRow("without an encoding type, keys are as written")
            << uploadsResult("<IsTruncated>false</IsTruncated>" + upload("a%20b+c", "U1", "2026-03-14T12:00:00Z"))
            << QStringList{"a%20b+c|U1|2026-03-14T12:00:00.000Z", "last page"};
        // A start time that does not parse leaves initiated empty instead of rejecting the page.
        QTest::newRow("unreadable start time")
            << uploadsResult(upload("k", "U1", "yesterday")) << QStringList{"k|U1|none", "last page"};
        // Common prefixes are not uploads and must not appear among them.
        QTest::newRow("common prefixes skipped") << uploadsResult(
            "<CommonPrefixes><Prefix>photos/</Prefix></CommonPrefixes>" + upload("k", "U1", "2026-03-14T12:00:00Z"))
                                                 << QStringList{"k|U1|2026-03-14T12:00:00.000Z", "last page"};
    }
    void readsAPage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(S3XML::listMultipartUploads(body)), expected);
    }

    // Every row here must be refused: a wrong or missing root, a cut-off document, a missing or
    // empty key or id, a truncated page with only one marker, a bad escape or non-UTF-8 key,
    // nested markup, or a document type declaring entities.
    void refusesWhatIsNoPage_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray good = upload("k", "U1", "2026-03-14T12:00:00Z");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("object listing") << QByteArray("<ListBucketResult><Name>b</Name></ListBucketResult>");
        QTest::newRow("error document") << QByteArray("<Error><Code>AccessDenied</Code></Error>");
        // Dropping the last 12 bytes cuts into the closing tag, so the document never ends.
        QTest::newRow("cut off") << uploadsResult(good).chopped(12);
        QTest::newRow("upload without a key") << uploadsResult("<Upload><UploadId>U1</UploadId></Upload>");
        QTest::newRow("upload without an id") << uploadsResult("<Upload><Key>k</Key></Upload>");
        QTest::newRow("upload with an empty id") << uploadsResult("<Upload><Key>k</Key><UploadId/></Upload>");
        QTest::newRow("truncated without a key marker")
            << uploadsResult(good + "<NextUploadIdMarker>U1</NextUploadIdMarker><IsTruncated>true</IsTruncated>");
        QTest::newRow("truncated without an upload id marker")
            << uploadsResult(good + "<NextKeyMarker>k</NextKeyMarker><IsTruncated>true</IsTruncated>");
        QTest::newRow("broken escape in a key")
            << uploadsResult(upload("a%2", "U1", "2026-03-14T12:00:00Z") + "<EncodingType>url</EncodingType>");
        // %FF decodes to a byte that is not valid UTF-8, so the key is refused rather than
        // altered.
        QTest::newRow("key that is not UTF-8")
            << uploadsResult(upload("a%FF", "U1", "2026-03-14T12:00:00Z") + "<EncodingType>url</EncodingType>");
        QTest::newRow("key with markup inside")
            << uploadsResult("<Upload><Key>a<b/></Key><UploadId>U1</UploadId></Upload>");
        // A document type with an entity declaration is refused even though the entity here
        // expands to only eight letters.
        QTest::newRow("document type with entities")
            << "<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\">]>" + uploadsResult(upload("&a;", "U1", "x"));
    }
    void refusesWhatIsNoPage()
    {
        QFETCH(QByteArray, body);
        // A return without a throw reaches QFAIL, and an exception of any other type escapes the
        // catch and fails the test.
        try {
            S3XML::listMultipartUploads(body);
            QFAIL("read as a page");
        } catch (const StorageError &error) {
            QCOMPARE(error, StorageError::vendor("BadXML", "Unexpected ListMultipartUploads response", 200));
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadsListing)
#include "tst_uploadslisting.moc"
