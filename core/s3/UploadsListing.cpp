/*
 * Parses one ListMultipartUploads response as it streams, without building a tree. Fields are
 * first collected as written. Only once the whole body has read without error are they checked and
 * turned into an UploadsPage. Keys are url-decoded at that point because EncodingType may come
 * after the entries. Every malformed or incomplete input ends in the same BadXML StorageError
 * thrown by refuse.
 */
#include "core/s3/UploadsListing.h"

#include "core/errors/StorageError.h"
#include "core/s3/S3XML.h"

#include <QXmlStreamReader>

namespace brisquel::S3XML {

namespace {

[[noreturn]] void refuse()
{
    throw StorageError::vendor(QStringLiteral("BadXML"), QStringLiteral("Unexpected ListMultipartUploads response"),
                               200);
}

// The fields of one Upload element, as written.
struct Written {
    // A field stays empty until its element is seen, so a missing element can be told apart from
    // an empty one.
    std::optional<QString> key;
    std::optional<QString> uploadId;
    std::optional<QString> initiated;
};

// A key that does not decode fails the whole page rather than being kept raw.
QString decodedIf(bool urlEncoded, const QString &text)
{
    if (!urlEncoded)
        return text;
    const std::optional<QString> decoded = urlDecoded(text);
    if (!decoded)
        refuse();
    return *decoded;
}

} // namespace

UploadsPage listMultipartUploads(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(true);
    // A DTD is never sent by S3, and its entities could blow a small body up.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD)
            refuse();
    }
    // A body that ends before any start element, or whose root has another name, is refused.
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"ListMultipartUploadsResult")
        refuse();

    QList<Written> written;
    QString truncated;
    QString nextKey;
    QString nextUploadId;
    QString encodingType;
    // Only the elements directly under the root and under each Upload count; the rest
    // (Initiator, Owner, CommonPrefixes) is skipped whole.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"Upload") {
            Written upload;
            // readElementText and skipCurrentElement both leave the reader past the element, so
            // nested children such as Initiator never reach this loop, which ends at the Upload's
            // end tag.
            while (xml.readNextStartElement()) {
                const QStringView field = xml.name();
                if (field == u"Key")
                    upload.key = xml.readElementText();
                else if (field == u"UploadId")
                    upload.uploadId = xml.readElementText();
                else if (field == u"Initiated")
                    upload.initiated = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
            written.append(upload);
        } else if (name == u"IsTruncated") {
            truncated = xml.readElementText();
        } else if (name == u"NextKeyMarker") {
            nextKey = xml.readElementText();
        } else if (name == u"NextUploadIdMarker") {
            nextUploadId = xml.readElementText();
        } else if (name == u"EncodingType") {
            encodingType = xml.readElementText();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Drains the rest so a malformation anywhere in the body shows up in hasError.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        refuse();

    // The encoding type may follow the entries, so keys are decoded only now.
    const bool urlEncoded = encodingType == u"url";
    UploadsPage page;
    for (const Written &upload : std::as_const(written)) {
        // An empty Key passes but a missing one does not; UploadId must be present and non-empty;
        // Initiated may be absent, and then the date is empty.
        if (!upload.key || !upload.uploadId || upload.uploadId->isEmpty())
            refuse();
        page.uploads.append({decodedIf(urlEncoded, *upload.key), *upload.uploadId,
                             upload.initiated ? date(*upload.initiated) : std::nullopt});
    }
    // Only the exact text "true" marks a truncated page, and then both markers are required.
    if (truncated == u"true") {
        if (nextKey.isEmpty() || nextUploadId.isEmpty())
            refuse();
        page.next = UploadsMarker{decodedIf(urlEncoded, nextKey), nextUploadId};
    }
    return page;
}

} // namespace brisquel::S3XML
