/*
 * Checks S3XML, which reads and writes S3 XML bodies, mostly through Qt data-driven tables.
 * listing and partListing wrap fragments in the list roots. The describe and shown overloads
 * flatten results into strings, so each row compares a single text. badXmlMessage reduces a
 * throwing reader's StorageError to its message. Rows fix the behaviour for listings, sizes, part
 * lists, upload ids, error and delete documents, dates, the escaped CompleteMultipartUpload and
 * Delete bodies, and the refusal of malformed or hostile bodies such as entity expansion and very
 * deep nesting.
 */
#include "core/errors/StorageError.h"
#include "core/s3/S3XML.h"

#include <QTest>
#include <functional>

using namespace brisquel;

namespace {

using PartETags = QMap<int, QString>;

// Wraps entries in a ListBucketResult with the default S3 namespace and a Name child, so rows only
// write the part under test.
QByteArray listing(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bucket</Name>"
        + inner + "</ListBucketResult>";
}

QByteArray partListing(const QByteArray &inner)
{
    return "<ListPartsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><UploadId>u</UploadId>" + inner
        + "</ListPartsResult>";
}

QString shown(const std::optional<QString> &text)
{
    // An empty string shows as "\"\"" and a missing value as "none", so the rows can tell an empty
    // token or ETag from an absent one.
    return text ? u'"' + *text + u'"' : QStringLiteral("none");
}

QString shown(const std::optional<QDateTime> &when)
{
    // Always shows milliseconds, so a whole-second time reads as ".000Z".
    return when ? when->toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

QString describe(const RemoteItem &item)
{
    // Fields are joined with '|', for example "b.txt|file|12|none|none|none" for a plain object of
    // size 12.
    return QStringList{item.key,
                       item.isFolder ? "folder" : "file",
                       QString::number(item.size),
                       shown(item.modified),
                       shown(item.etag),
                       shown(item.contentType)}
        .join(u'|');
}

QStringList describe(const QList<RemoteItem> &items)
{
    QStringList lines;
    for (const RemoteItem &item : items)
        lines << describe(item);
    return lines;
}

QString describe(const QMap<int, QString> &parts)
{
    QStringList entries;
    // QMap iterates in ascending key order, so the output reads "1=e1 2=e2" whatever order the
    // document used.
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        entries << QString::number(it.key()) + u'=' + it.value();
    return entries.join(u' ');
}

QStringList describe(const QList<S3XML::DeleteError> &errors)
{
    QStringList lines;
    for (const auto &e : errors)
        lines << e.key + u'|' + e.code + u'|' + e.message;
    return lines;
}

// The failure a throwing reader must give, or a description of what it gave instead.
QString badXmlMessage(const std::function<void()> &read)
{
    // Only a vendor error with code BadXML and status 200 returns its bare message. Any other
    // StorageError returns "wrong error: …" and a normal return gives "no error", so the
    // comparison fails with readable text.
    try {
        read();
    } catch (const StorageError &e) {
        if (e.kind() != StorageError::Kind::vendor || e.code() != "BadXML" || e.status() != 200)
            return "wrong error: " + e.errorDescription();
        return e.message();
    }
    return QStringLiteral("no error");
}

QByteArray billionLaughs()
{
    // lol0 is "lol" and each lolN repeats a reference to lol(N-1) ten times, so lol9 would expand
    // to 10^9 copies, 3×10^9 characters.
    QByteArray dtd = "<!DOCTYPE ROOT [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"" + ("&lol" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    return dtd + "]><ROOT>CONTENT<x>&lol9;</x></ROOT>";
}

QByteArray nested(int depth, bool closed)
{
    // With closed false, neither the x elements nor ROOT are closed. For example, nested(2, true)
    // gives "<ROOT>CONTENT<x><x></x></x></ROOT>".
    return "<ROOT>CONTENT" + QByteArray("<x>").repeated(depth)
        + (closed ? QByteArray("</x>").repeated(depth) + "</ROOT>" : "");
}

} // namespace

class TestS3XML : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tree()
    {
        const auto root =
            S3XML::parse("<r xmlns:s3=\"urn:x\"> <a>1</a><b/><s3:a>2</s3:a><A>3</A><c><a>deep</a></c> </r>");
        QVERIFY(root);
        QCOMPARE(root->name, "r");
        // Root text is the space after <r> plus the space before </r>.
        QCOMPARE(root->text, "  "); // white space between children is collected, not trimmed
        // Lookup by name is case-sensitive and returns the first direct child, so "a" gives "1":
        // not the prefixed "2", not "3" from A, and not "deep" from inside c.
        QCOMPARE((*root)["a"]->text, "1");
        QCOMPARE((*root)["A"]->text, "3");
        // A missing child gives a null pointer rather than an empty node.
        QVERIFY(!(*root)["d"]);
        QStringList texts;
        for (const auto *a : root->all("a"))
            texts << a->text;
        QCOMPARE(texts, QStringList({"1", "2"})); // direct children only, prefix removed
        QCOMPARE((*(*root)["c"])["a"]->text, "deep");
        QVERIFY(root->all("missing").isEmpty());
    }

    void listObjects_data()
    {
        // items holds the describe strings of each entry, and next holds the shown continuation
        // token.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("next");

        QTest::newRow("folder then object")
            << listing("<CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes>"
                       "<Contents><Key>b.txt</Key><Size>12</Size></Contents>")
            << QStringList{"a/|folder|0|none|none|none", "b.txt|file|12|none|none|none"} << "none";
        // Expected order is every CommonPrefixes entry first, then every Contents entry, each
        // group in its document order.
        QTest::newRow("folders first, each group in document order")
            << listing("<Contents><Key>x</Key></Contents><CommonPrefixes><Prefix>q/</Prefix></CommonPrefixes>"
                       "<Contents><Key>b</Key></Contents><CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>")
            << QStringList{"q/|folder|0|none|none|none", "p/|folder|0|none|none|none", "x|file|0|none|none|none",
                           "b|file|0|none|none|none"}
            << "none";
        // A Contents key ending in '/' counts as a folder yet keeps its reported size of 5.
        QTest::newRow("folder marker object keeps its size")
            << listing("<Contents><Key>photos/</Key><Size>5</Size></Contents>")
            << QStringList{"photos/|folder|5|none|none|none"} << "none";
        // The &quot; entities decode to quotes that are then stripped. StorageClass and Owner are
        // ignored, and contentType stays none because listings carry none.
        QTest::newRow("full entry")
            << listing("<Contents><Key>photo.jpg</Key><LastModified>2024-01-31T23:59:59.123Z</LastModified>"
                       "<ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag><Size>434234</Size>"
                       "<StorageClass>STANDARD</StorageClass><Owner><ID>o</ID></Owner></Contents>")
            << QStringList{"photo.jpg|file|434234|2024-01-31T23:59:59.123Z|\"9b2cf535f27731c974343645a3985328\"|none"}
            << "none";
        // An entry is skipped when it lacks a direct, exactly-cased Key or Prefix child. A Key
        // nested under Owner or spelled in lower case does not count.
        QTest::newRow("entries without key or prefix are skipped")
            << listing("<CommonPrefixes><Other>a/</Other></CommonPrefixes><Contents><Size>3</Size></Contents>"
                       "<Contents><Owner><Key>nested</Key></Owner></Contents><Contents><key>lower</key></Contents>")
            << QStringList{} << "none";
        QTest::newRow("prefixed namespace")
            << QByteArray("<s3:ListBucketResult xmlns:s3=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                          "<s3:Contents><s3:Key>k</s3:Key><s3:Size>1</s3:Size></s3:Contents></s3:ListBucketResult>")
            << QStringList{"k|file|1|none|none|none"} << "none";
        // Entities and CDATA are decoded and white space is kept. The last key still counts as a
        // folder by its trailing slash after the UTF-8 name.
        QTest::newRow("key text decoded, never trimmed")
            << listing(
                   "<Contents><Key>a &amp; b &lt;c&gt;</Key></Contents><Contents><Key><![CDATA[x<y]]></Key></Contents>"
                   "<Contents><Key> sp\n</Key></Contents><Contents><Key>caf\xc3\xa9/</Key></Contents>")
            << QStringList{"a & b <c>|file|0|none|none|none", "x<y|file|0|none|none|none",
                           " sp\n|file|0|none|none|none", QString::fromUtf8("caf\xc3\xa9/|folder|0|none|none|none")}
            << "none";
        // shown adds its own quotes, so these rows expect the quotes at both ends removed and
        // inner ones kept: "\"\"x\"\"" becomes x, a lone quote becomes empty, and "\"a\"b\""
        // becomes a"b.
        QTest::newRow("etag quotes") << listing(
            "<Contents><Key>a</Key><ETag>\"\"x\"\"</ETag></Contents><Contents><Key>b</Key><ETag>\"</ETag></Contents>"
            "<Contents><Key>c</Key><ETag/></Contents><Contents><Key>d</Key><ETag>\"a\"b\"</ETag></Contents>")
                                     << QStringList{"a|file|0|none|\"x\"|none", "b|file|0|none|\"\"|none",
                                                    "c|file|0|none|\"\"|none", "d|file|0|none|\"a\"b\"|none"}
                                     << "none";
        // The ISO form gains ".000Z". The HTTP-date form leaves modified unset but the item is
        // still listed.
        QTest::newRow("dates") << listing(
            "<Contents><Key>a</Key><LastModified>2024-01-31T23:59:59Z</LastModified></Contents>"
            "<Contents><Key>b</Key><LastModified>Wed, 31 Jan 2024 23:59:59 GMT</LastModified></Contents>")
                               << QStringList{"a|file|0|2024-01-31T23:59:59.000Z|none|none", "b|file|0|none|none|none"}
                               << "none";
        // The token is returned unaltered, slashes and equals sign included.
        QTest::newRow("truncated with token")
            << listing("<IsTruncated>true</IsTruncated><NextContinuationToken>t/1=</NextContinuationToken>")
            << QStringList{} << "\"t/1=\"";
        // An empty token is still a token, shown as "\"\"" rather than none.
        QTest::newRow("truncated with empty token")
            << listing("<IsTruncated>true</IsTruncated><NextContinuationToken></NextContinuationToken>")
            << QStringList{} << "\"\"";
        QTest::newRow("truncated without token")
            << listing("<IsTruncated>true</IsTruncated>") << QStringList{} << "none";
        // next is set only when IsTruncated is exactly "true" and a token element exists. Case,
        // white space, false or a missing flag all give none.
        QTest::newRow("True is not true")
            << listing("<IsTruncated>True</IsTruncated><NextContinuationToken>t</NextContinuationToken>")
            << QStringList{} << "none";
        QTest::newRow("true with white space is not true")
            << listing("<IsTruncated> true </IsTruncated><NextContinuationToken>t</NextContinuationToken>")
            << QStringList{} << "none";
        QTest::newRow("not truncated") << listing(
            "<IsTruncated>false</IsTruncated><NextContinuationToken>t</NextContinuationToken>")
                                       << QStringList{} << "none";
        QTest::newRow("token without IsTruncated")
            << listing("<NextContinuationToken>t</NextContinuationToken>") << QStringList{} << "none";
    }
    void listObjects()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, items);
        QFETCH(QString, next);
        const S3XML::ListPage page = S3XML::listObjects(body);
        QCOMPARE(describe(page.items), items);
        QCOMPARE(shown(page.next), next);
    }

    void size_data()
    {
        QTest::addColumn<QByteArray>("element");
        // These rows read Size as strict decimal: an optional single sign, ASCII digits only, no
        // white space, within qint64. Anything else, including one past the maximum, gives 0 like
        // a missing element.
        QTest::addColumn<qint64>("size");
        QTest::newRow("plain") << QByteArray("<Size>12</Size>") << qint64(12);
        QTest::newRow("leading zeros") << QByteArray("<Size>007</Size>") << qint64(7);
        QTest::newRow("negative") << QByteArray("<Size>-3</Size>") << qint64(-3);
        QTest::newRow("plus sign") << QByteArray("<Size>+7</Size>") << qint64(7);
        QTest::newRow("leading space") << QByteArray("<Size> 12</Size>") << qint64(0);
        QTest::newRow("trailing newline") << QByteArray("<Size>12\n</Size>") << qint64(0);
        QTest::newRow("empty") << QByteArray("<Size></Size>") << qint64(0);
        QTest::newRow("sign only") << QByteArray("<Size>-</Size>") << qint64(0);
        QTest::newRow("two signs") << QByteArray("<Size>+-1</Size>") << qint64(0);
        QTest::newRow("exponent") << QByteArray("<Size>1e3</Size>") << qint64(0);
        QTest::newRow("hex") << QByteArray("<Size>0x10</Size>") << qint64(0);
        QTest::newRow("fraction") << QByteArray("<Size>1.5</Size>") << qint64(0);
        QTest::newRow("non-ASCII digit") << QByteArray("<Size>\xd9\xa3</Size>") << qint64(0);
        QTest::newRow("largest") << QByteArray("<Size>9223372036854775807</Size>")
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("<Size>-9223372036854775808</Size>")
                                  << std::numeric_limits<qint64>::min();
        QTest::newRow("out of range") << QByteArray("<Size>9223372036854775808</Size>") << qint64(0);
        QTest::newRow("missing") << QByteArray() << qint64(0);
    }
    void size()
    {
        QFETCH(QByteArray, element);
        QFETCH(qint64, size);
        // Every row wraps its element in one Contents entry with key k, so exactly one item must
        // come back whatever the size text.
        const auto page = S3XML::listObjects(listing("<Contents><Key>k</Key>" + element + "</Contents>"));
        QCOMPARE(page.items.size(), 1);
        QCOMPARE(page.items.first().size, size);
    }

    void listParts_data()
    {
        QTest::addColumn<QByteArray>("body");
        // parts holds the describe output ("number=etag", ascending), and nextMarker holds the
        // shown marker.
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("nextMarker");
        // Quotes are stripped whether literal or written as &quot;. Size is not kept, and the map
        // orders part 1 before part 2.
        QTest::newRow("quotes removed, keyed by number")
            << partListing("<Part><PartNumber>2</PartNumber><ETag>\"e2\"</ETag><Size>5</Size></Part>"
                           "<Part><PartNumber>1</PartNumber><ETag>&quot;e1&quot;</ETag></Part>")
            << "1=e1 2=e2"
            << "none";
        // Only "+6" survives. A letter, an empty or missing number, a missing ETag, a leading
        // space and 2147483648 (one past the int maximum) each drop their part.
        QTest::newRow("unreadable numbers and missing etags skipped")
            << partListing("<Part><PartNumber>x7</PartNumber><ETag>a</ETag></Part>"
                           "<Part><PartNumber></PartNumber><ETag>b</ETag></Part>"
                           "<Part><ETag>c</ETag></Part>"
                           "<Part><PartNumber>4</PartNumber></Part>"
                           "<Part><PartNumber> 5</PartNumber><ETag>d</ETag></Part>"
                           "<Part><PartNumber>2147483648</PartNumber><ETag>e</ETag></Part>"
                           "<Part><PartNumber>+6</PartNumber><ETag>f</ETag></Part>")
            << "6=f"
            << "none";
        QTest::newRow("later duplicate wins") << partListing("<Part><PartNumber>3</PartNumber><ETag>old</ETag></Part>"
                                                             "<Part><PartNumber>3</PartNumber><ETag>new</ETag></Part>")
                                              << "3=new"
                                              << "none";
        // The marker stays text, so "3" comes back quoted by shown.
        QTest::newRow("truncated with marker")
            << partListing("<IsTruncated>true</IsTruncated><NextPartNumberMarker>3</NextPartNumberMarker>") << ""
            << "\"3\"";
        QTest::newRow("True is not true")
            << partListing("<IsTruncated>True</IsTruncated><NextPartNumberMarker>3</NextPartNumberMarker>") << ""
            << "none";
        QTest::newRow("truncated without marker") << partListing("<IsTruncated>true</IsTruncated>") << ""
                                                  << "none";
        // Lists of parts look only at NextPartNumberMarker, so NextContinuationToken gives none.
        QTest::newRow("continuation token is not a part marker")
            << partListing("<IsTruncated>true</IsTruncated><NextContinuationToken>3</NextContinuationToken>") << ""
            << "none";
    }
    void listParts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, parts);
        QFETCH(QString, nextMarker);
        const S3XML::PartsPage page = S3XML::listParts(body);
        QCOMPARE(describe(page.parts), parts);
        QCOMPARE(shown(page.nextMarker), nextMarker);
    }

    void throwingReaders_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("body");
        // message is what badXmlMessage returns, so a wrong error kind or a reader that does not
        // throw also fails the row.
        QTest::addColumn<QString>("message");
        const QByteArray list = listing("<Contents><Key>k</Key></Contents>");
        QTest::newRow("bucket list root")
            << "listObjects" << QByteArray("<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>")
            << "Unexpected list response";
        // "</ListBucketResult>" is 19 bytes, so chopping 10 leaves "</ListBuc" and the body ends
        // inside the end tag.
        QTest::newRow("truncated listing") << "listObjects" << list.chopped(10) << "Unexpected list response";
        QTest::newRow("empty listing") << "listObjects" << QByteArray() << "Unexpected list response";
        // An error document is not read as an empty listing; listObjects throws on it like any
        // other wrong root.
        QTest::newRow("error document as listing")
            << "listObjects" << QByteArray("<Error><Code>NoSuchBucket</Code></Error>") << "Unexpected list response";
        // A well-formed ListBucketResult is refused by listParts because its root name is checked.
        QTest::newRow("parts root") << "listParts" << list << "Unexpected ListParts response";
        // Chopping 3 cuts "lt>" off "</ListPartsResult>".
        QTest::newRow("truncated parts") << "listParts" << partListing("").chopped(3)
                                         << "Unexpected ListParts response";
        QTest::newRow("empty upload id")
            << "uploadId"
            << QByteArray("<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>")
            << "No UploadId";
        QTest::newRow("no upload id")
            << "uploadId" << QByteArray("<InitiateMultipartUploadResult><Key>k</Key></InitiateMultipartUploadResult>")
            << "No UploadId";
        // UploadId must be a direct child of the root.
        QTest::newRow("upload id not a direct child")
            << "uploadId" << QByteArray("<R><X><UploadId>u</UploadId></X></R>") << "No UploadId";
        // The UploadId element is complete, but the unclosed root still makes the whole body fail.
        QTest::newRow("upload id in a truncated body")
            << "uploadId" << QByteArray("<InitiateMultipartUploadResult><UploadId>u</UploadId>") << "No UploadId";
    }
    void throwingReaders()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Return values are discarded; each row checks only whether the reader throws and with
        // what.
        QCOMPARE(badXmlMessage([&] {
                     if (reader == "listObjects")
                         S3XML::listObjects(body);
                     else if (reader == "listParts")
                         S3XML::listParts(body);
                     else
                         S3XML::uploadId(body);
                 }),
                 message);
    }

    void uploadId_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");
        QTest::newRow("S3 answer") << QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult "
            "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Bucket>b</Bucket><Key>k</Key>"
            "<UploadId>VXBsb2FkIElE-1</UploadId></InitiateMultipartUploadResult>")
                                   << "VXBsb2FkIElE-1";
        // uploadId does not check the root name, unlike listObjects and listParts.
        QTest::newRow("any root name") << QByteArray("<Whatever><UploadId>u</UploadId></Whatever>") << "u";
        // The id is entity-decoded and keeps its surrounding spaces.
        QTest::newRow("decoded, not trimmed") << QByteArray("<R><UploadId> a&amp;b </UploadId></R>") << " a&b ";
    }
    void uploadId()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QCOMPARE(S3XML::uploadId(body), id);
    }

    void error_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A missing Message reads as empty and a missing Code as "Unknown". Only a root named
        // exactly Error counts, and unreadable bodies give none instead of throwing.
        QTest::newRow("code without message") << QByteArray("<Error><Code>NoSuchKey</Code></Error>") << "NoSuchKey|";
        QTest::newRow("no code") << QByteArray("<Error><Message>Boom</Message></Error>") << "Unknown|Boom";
        QTest::newRow("full document")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code>"
                          "<Message>The request signature we calculated does not match &amp; so on</Message>"
                          "<RequestId>1</RequestId></Error>")
            << "SignatureDoesNotMatch|The request signature we calculated does not match & so on";
        QTest::newRow("other root") << QByteArray("<ListBucketResult><Code>C</Code></ListBucketResult>") << "none";
        QTest::newRow("error not at the root") << QByteArray("<R><Error><Code>C</Code></Error></R>") << "none";
        QTest::newRow("lower-case root") << QByteArray("<error><Code>C</Code></error>") << "none";
        QTest::newRow("not XML") << QByteArray("Service Unavailable") << "none";
        QTest::newRow("truncated") << QByteArray("<Error><Code>SlowDown</Code>") << "none";
        QTest::newRow("empty") << QByteArray() << "none";
    }
    void error()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const auto document = S3XML::error(body);
        QCOMPARE(document ? document->code + u'|' + document->message : QStringLiteral("none"), expected);
    }

    void deleteErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("errors");
        // Each direct Error child of the root becomes key|code|message in document order; Deleted
        // entries are ignored.
        QTest::newRow("two errors in order") << QByteArray(
            "<DeleteResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Deleted><Key>ok</Key></Deleted>"
            "<Error><Key>b</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"
            "<Error><Key>a</Key><Code>InternalError</Code><Message>m</Message></Error></DeleteResult>")
                                             << QStringList{"b|AccessDenied|Access Denied", "a|InternalError|m"};
        QTest::newRow("missing fields") << QByteArray("<DeleteResult><Error/></DeleteResult>")
                                        << QStringList{"|Unknown|"};
        // A root-level Error, where the whole request was refused, becomes one entry with an empty
        // key.
        QTest::newRow("whole request refused")
            << QByteArray("<Error><Code>MalformedXML</Code><Message>bad</Message></Error>")
            << QStringList{"|MalformedXML|bad"};
        QTest::newRow("nothing failed") << QByteArray("<DeleteResult><Deleted><Key>k</Key></Deleted></DeleteResult>")
                                        << QStringList{};
        QTest::newRow("nested errors are not direct children")
            << QByteArray("<DeleteResult><X><Error><Code>C</Code></Error></X></DeleteResult>") << QStringList{};
        // Unparsable or empty bodies give an empty list instead of throwing.
        QTest::newRow("not XML") << QByteArray("<html>502 Bad Gateway") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void deleteErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, errors);
        QCOMPARE(describe(S3XML::deleteErrors(body)), errors);
    }

    void date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Accepted forms need 'T', an upper-case Z or a ±hhmm offset with no colon, and a real
        // calendar date. A fraction of any length is cut to milliseconds: .1 becomes .100 and
        // .123456 becomes .123.
        QTest::newRow("milliseconds") << "2024-01-31T23:59:59.123Z"
                                      << "2024-01-31T23:59:59.123Z";
        QTest::newRow("whole seconds") << "2024-01-31T23:59:59Z"
                                       << "2024-01-31T23:59:59.000Z";
        QTest::newRow("one fraction digit") << "2024-01-31T23:59:59.1Z"
                                            << "2024-01-31T23:59:59.100Z";
        QTest::newRow("microseconds") << "2024-01-31T23:59:59.123456Z"
                                      << "2024-01-31T23:59:59.123Z";
        QTest::newRow("positive offset") << "2024-01-31T23:59:59+0100"
                                         << "2024-01-31T22:59:59.000Z";
        // 23:59:59.5 at -02:30 is 23:59:59.5 + 2h30 = 26:29:59.5, which is 02:29:59.5 the next
        // day.
        QTest::newRow("negative offset") << "2024-01-31T23:59:59.5-0230"
                                         << "2024-02-01T02:29:59.500Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                                  << "2024-02-29T00:00:00.000Z";
        QTest::newRow("date only") << "2024-01-31"
                                   << "none";
        QTest::newRow("no zone") << "2024-01-31T23:59:59"
                                 << "none";
        QTest::newRow("offset with colon") << "2024-01-31T23:59:59+01:00"
                                           << "none";
        QTest::newRow("empty fraction") << "2024-01-31T23:59:59.Z"
                                        << "none";
        QTest::newRow("lower-case z") << "2024-01-31T23:59:59z"
                                      << "none";
        QTest::newRow("space for T") << "2024-01-31 23:59:59Z"
                                     << "none";
        QTest::newRow("leading space") << " 2024-01-31T23:59:59Z"
                                       << "none";
        QTest::newRow("trailing text") << "2024-01-31T23:59:59Zx"
                                       << "none";
        QTest::newRow("no such day") << "2023-02-29T00:00:00Z"
                                     << "none";
        QTest::newRow("hour 24") << "2024-01-31T24:00:00Z"
                                 << "none";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z"
                                  << "none";
        QTest::newRow("HTTP date") << "Wed, 31 Jan 2024 23:59:59 GMT"
                                   << "none";
        QTest::newRow("empty") << ""
                               << "none";
    }
    void date()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto when = S3XML::date(text);
        QCOMPARE(shown(when), expected);
        // Equal instants are not enough; the result must also carry the UTC time spec.
        if (when)
            QCOMPARE(when->timeSpec(), Qt::UTC);
    }

    void completeMultipart_data()
    {
        // The PartETags alias keeps the comma in QMap<int, QString> out of the QFETCH and
        // addColumn macro arguments, which would otherwise split it.
        QTest::addColumn<PartETags>("parts");
        QTest::addColumn<QByteArray>("body");
        // Parts come out in the map's ascending numeric order, each ETag wrapped in literal
        // quotes. That is why 9 precedes 10, unlike text order.
        QTest::newRow("ascending part numbers")
            << QMap<int, QString>{{2, "e2"}, {1, "e1"}}
            << QByteArray("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>\"e1\"</ETag></Part>"
                          "<Part><PartNumber>2</PartNumber><ETag>\"e2\"</ETag></Part></CompleteMultipartUpload>");
        QTest::newRow("numeric, not text order")
            << QMap<int, QString>{{10, "b"}, {9, "a"}}
            << QByteArray("<CompleteMultipartUpload><Part><PartNumber>9</PartNumber><ETag>\"a\"</ETag></Part>"
                          "<Part><PartNumber>10</PartNumber><ETag>\"b\"</ETag></Part></CompleteMultipartUpload>");
        QTest::newRow("no parts") << QMap<int, QString>{}
                                  << QByteArray("<CompleteMultipartUpload></CompleteMultipartUpload>");
        // Quote, angle brackets and ampersand in the ETag are escaped, while the writer's own
        // surrounding quotes stay literal.
        QTest::newRow("markup in an etag is escaped")
            << QMap<int, QString>{{1, "x\"</ETag></Part><Part>&"}}
            << QByteArray("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber>"
                          "<ETag>\"x&quot;&lt;/ETag&gt;&lt;/Part&gt;&lt;Part&gt;&amp;\"</ETag></Part></"
                          "CompleteMultipartUpload>");
    }
    void completeMultipart()
    {
        QFETCH(PartETags, parts);
        QFETCH(QByteArray, body);
        QCOMPARE(S3XML::completeMultipart(parts), body);
    }

    void deleteObjects_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QByteArray>("body");
        // Every Delete body starts with Quiet set to true.
        QTest::newRow("markup escaped") << QStringList{
            "a&b<c>"} << QByteArray("<Delete><Quiet>true</Quiet><Object><Key>a&amp;b&lt;c&gt;</Key></Object></Delete>");
        QTest::newRow("double quote escaped, apostrophe kept")
            << QStringList{"say \"hi\" it's"}
            << QByteArray("<Delete><Quiet>true</Quiet><Object><Key>say &quot;hi&quot; it's</Key></Object></Delete>");
        // The ampersand is escaped before anything else, so "&lt;" becomes "&amp;lt;" and is read
        // back as typed.
        QTest::newRow("ampersand first") << QStringList{
            "&lt;"} << QByteArray("<Delete><Quiet>true</Quiet><Object><Key>&amp;lt;</Key></Object></Delete>");
        QTest::newRow("order kept, UTF-8")
            << QStringList{"z", QString::fromUtf8("\xc3\xbc/\xe6\x97\xa5.txt"), "a/"}
            << QByteArray(
                   "<Delete><Quiet>true</Quiet><Object><Key>z</Key></Object>"
                   "<Object><Key>\xc3\xbc/\xe6\x97\xa5.txt</Key></Object><Object><Key>a/</Key></Object></Delete>");
        // A carriage return is written as &#13; because XML line-end handling would turn a literal
        // CR or CRLF into LF. Tab and line feed pass through unchanged.
        QTest::newRow("carriage return as a reference")
            << QStringList{"a\rb\r\nc\td"}
            << QByteArray("<Delete><Quiet>true</Quiet><Object><Key>a&#13;b&#13;\nc\td</Key></Object></Delete>");
        QTest::newRow("no keys") << QStringList{} << QByteArray("<Delete><Quiet>true</Quiet></Delete>");
    }
    void deleteObjects()
    {
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, body);
        QCOMPARE(S3XML::deleteObjects(keys), body);
    }

    // What XML 1.0 cannot carry, not even as a character reference.
    void canCarry_data()
    {
        // Tab, LF and CR are the only control characters allowed. Characters up to 0xD7FF, 0xFFFD
        // and paired surrogates (characters beyond the basic plane) pass. Other C0 controls,
        // 0xFFFE and a lone surrogate fail.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("carried");
        QTest::newRow("plain") << "photos/a b.jpg" << true;
        QTest::newRow("tab, line feed, carriage return") << "a\tb\nc\rd" << true;
        QTest::newRow("unicode beyond the basic plane") << QStringLiteral("日本/😀") << true;
        QTest::newRow("last character before the surrogates") << QString(QChar(0xD7FF)) << true;
        QTest::newRow("replacement character") << QString(QChar(0xFFFD)) << true;
        QTest::newRow("start of heading") << QStringLiteral("a\x01") << false;
        QTest::newRow("null") << QString(QChar(0)) << false;
        QTest::newRow("escape") << QStringLiteral("\x1b[0m") << false;
        QTest::newRow("unit separator") << QStringLiteral("\x1f") << false;
        QTest::newRow("not a character") << QString(QChar(0xFFFE)) << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'x' << false;
    }
    void canCarry()
    {
        QFETCH(QString, text);
        QFETCH(bool, carried);
        QCOMPARE(S3XML::canCarry(text), carried);
    }

    // What a server reads back from a written body is exactly what was written into it.
    void writtenBodiesReadBack_data()
    {
        // Each value tries to change the structure or meaning of the body. It can close elements
        // early, look like entities or a CDATA end, or carry CR, which must survive through its
        // reference.
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "0123abcd";
        QTest::newRow("element break-out") << "x\"</ETag></Part><Part><PartNumber>9</PartNumber><ETag>\"y";
        QTest::newRow("entity text") << "&amp; &#x41; &bogus;";
        QTest::newRow("CDATA end") << "]]>";
        QTest::newRow("quotes and apostrophes") << "'\"'\"";
        QTest::newRow("line ends") << "a\rb\r\nc\nd\te";
    }
    void writtenBodiesReadBack()
    {
        QFETCH(QString, value);
        // The value is part 1, so the map order places it in the first Part.
        const auto upload = S3XML::parse(S3XML::completeMultipart({{1, value}, {2, "e2"}}));
        QVERIFY(upload);
        const auto parts = upload->all("Part");
        QCOMPARE(parts.size(), 2);
        // The ETag comes back with the writer's quotes around the exact value.
        QCOMPARE((*parts.first())["ETag"]->text, u'"' + value + u'"');

        const auto deletion = S3XML::parse(S3XML::deleteObjects({value, "k"}));
        QVERIFY(deletion);
        const auto objects = deletion->all("Object");
        QCOMPARE(objects.size(), 2);
        // The key must come back identical, entity-like text staying undecoded.
        QCOMPARE((*objects.first())["Key"]->text, value);
    }

    // Bodies from a broken or hostile server: every reader gives its failure result, quickly and
    // without memory growing past the body's own size. ROOT and CONTENT are filled in per reader
    // so that the same body without the fault would be read successfully.
    void hostileBodies_data()
    {
        // readable says whether the filled body must read successfully with every reader.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::newRow("well-formed") << QByteArray("<?xml version=\"1.0\"?>\n<ROOT>CONTENT</ROOT>\n") << true;
        // 100 nested levels must pass and 100000 must fail, so any depth limit lies between them.
        QTest::newRow("100 levels deep") << nested(100, true) << true;
        QTest::newRow("truncated") << QByteArray("<ROOT>CONTENT") << false;
        QTest::newRow("cut inside a tag") << QByteArray("<ROOT>CONTENT</RO") << false;
        QTest::newRow("mismatched end tag") << QByteArray("<ROOT>CONTENT</Other>") << false;
        QTest::newRow("second top-level element") << QByteArray("<ROOT>CONTENT</ROOT><ROOT>CONTENT</ROOT>") << false;
        QTest::newRow("text after the document") << QByteArray("<ROOT>CONTENT</ROOT>junk") << false;
        // The s3 prefix is never declared here, so namespace processing must reject it.
        QTest::newRow("undeclared prefix") << QByteArray("<ROOT>CONTENT<s3:x/></ROOT>") << false;
        QTest::newRow("undeclared entity") << QByteArray("<ROOT>CONTENT<x>&nbsp;</x></ROOT>") << false;
        QTest::newRow("control character") << QByteArray("<ROOT>CONTENT<x>\x01</x></ROOT>") << false;
        QTest::newRow("invalid UTF-8") << QByteArray("<ROOT>CONTENT<x>\xff\xfe</x></ROOT>") << false;
        // A DOCTYPE is refused even when it declares nothing.
        QTest::newRow("doctype") << QByteArray("<!DOCTYPE ROOT><ROOT>CONTENT</ROOT>") << false;
        QTest::newRow("internal entity") << QByteArray(
            "<!DOCTYPE ROOT [<!ENTITY e \"v\">]><ROOT>CONTENT<x>&e;</x></ROOT>")
                                         << false;
        QTest::newRow("external entity") << QByteArray(
            "<!DOCTYPE ROOT [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ROOT>CONTENT<x>&e;</x></ROOT>")
                                         << false;
        QTest::newRow("parameter entity")
            << QByteArray("<!DOCTYPE ROOT [<!ENTITY % p \"<!ENTITY q 'v'>\">%p;]><ROOT>CONTENT<x>&q;</x></ROOT>")
            << false;
        QTest::newRow("billion laughs") << billionLaughs() << false;
        // Each reference stays under the reader's own per-entity limit; together they would
        // expand a 300 KB body into 400 million characters.
        QTest::newRow("many entity references")
            << ("<!DOCTYPE ROOT [<!ENTITY e \"" + QByteArray(4000, 'a') + "\">]><ROOT>CONTENT<x>"
                + QByteArray("&e;").repeated(100000) + "</x><y a=\"" + QByteArray("&e;").repeated(100000)
                + "\"/></ROOT>")
            << false;
        // The closed and never-closed deep rows must fail quickly; the unclosed one is also
        // truncated.
        QTest::newRow("100000 levels deep") << nested(100000, true) << false;
        QTest::newRow("1000000 levels, never closed") << nested(1000000, false) << false;
        QTest::newRow("not XML") << QByteArray("{\"Code\":\"C\"}") << false;
        QTest::newRow("HTML page") << QByteArray("<html><body>CONTENT</body></html>") << false;
        // White space alone has no root element.
        QTest::newRow("white space only") << QByteArray(" \n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void hostileBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        // Copies the body because replace edits in place. Every ROOT, including those in a DOCTYPE
        // and in end tags, and every CONTENT is replaced.
        const auto fill = [&](const char *root, const char *content) {
            return QByteArray(body).replace("ROOT", root).replace("CONTENT", content);
        };

        // Each reader gets its own root and the smallest content that yields exactly one result.
        const QByteArray list = fill("ListBucketResult", "<Contents><Key>k</Key></Contents>");
        const QByteArray parts = fill("ListPartsResult", "<Part><PartNumber>1</PartNumber><ETag>e</ETag></Part>");
        const QByteArray initiate = fill("InitiateMultipartUploadResult", "<UploadId>u</UploadId>");
        const QByteArray error = fill("Error", "<Code>C</Code>");
        const QByteArray deletion = fill("DeleteResult", "<Error><Code>C</Code></Error>");
        if (readable) {
            QCOMPARE(S3XML::listObjects(list).items.size(), 1);
            QCOMPARE(S3XML::listParts(parts).parts.size(), 1);
            QCOMPARE(S3XML::uploadId(initiate), "u");
            QCOMPARE(S3XML::error(error)->code, "C");
            QCOMPARE(S3XML::deleteErrors(deletion).size(), 1);
            return;
        }
        // The three throwing readers must give their BadXML messages. error gives none and
        // deleteErrors an empty list, never an exception.
        QCOMPARE(badXmlMessage([&] { S3XML::listObjects(list); }), "Unexpected list response");
        QCOMPARE(badXmlMessage([&] { S3XML::listParts(parts); }), "Unexpected ListParts response");
        QCOMPARE(badXmlMessage([&] { S3XML::uploadId(initiate); }), "No UploadId");
        QVERIFY(!S3XML::error(error));
        QVERIFY(S3XML::deleteErrors(deletion).isEmpty());
    }

    void hugeText()
    {
        // 8 × 1024 × 1024 = 8,388,608 characters in one key, so any limit on text length must lie
        // above this.
        const QString key(8 * 1024 * 1024, u'k');
        const auto page =
            S3XML::listObjects(listing("<Contents><Key>" + key.toLatin1() + "</Key><Size>1</Size></Contents>"));
        QCOMPARE(page.items.size(), 1);
        QCOMPARE(page.items.first().key, key);
        // The Size after the huge key must still be read.
        QCOMPARE(page.items.first().size, 1);
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestS3XML)
#include "tst_s3xml.moc"
