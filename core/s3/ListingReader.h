#pragma once

#include "core/records/RemoteItem.h"
#include "core/s3/S3XML.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>
#include <optional>

namespace brisquel {

// Reads one page of a bucket listing as its bytes arrive, straight into items: nothing of the
// document is kept beyond the entries themselves, so a hostile body costs no more memory than
// the page it claims to be. Keys the service url-encoded (it says so in EncodingType) are
// decoded when the page is finished, since that element may follow the entries.
class ListingReader {
public:
    // maxEntries: the max-keys the request asked for; nothing means no limit.
    explicit ListingReader(std::optional<int> maxEntries = std::nullopt);

    // Throws StorageError (BadXML) as soon as the body is malformed, is not a listing, or holds
    // more folders and objects than were asked for.
    void addData(const QByteArray &chunk);
    // The page, once the whole body has been added; throws StorageError (BadXML) otherwise.
    S3XML::ListPage finish();

private:
    struct Entry {
        bool isFolder = false;
        std::optional<QString> key = std::nullopt; // Prefix of a folder, Key of an object
        std::optional<QString> size = std::nullopt;
        std::optional<QString> modified = std::nullopt;
        std::optional<QString> etag = std::nullopt;
    };

    void feed(const QByteArray &piece);
    void start();
    void end();
    void capture(std::optional<QString> &field);
    void takeEntry();

    QXmlStreamReader m_xml;
    std::optional<int> m_maxEntries;
    int m_entries = 0;
    int m_depth = 0;
    bool m_ended = false;

    std::optional<Entry> m_entry;
    std::optional<QString> *m_field = nullptr; // the element whose own text is being collected
    int m_fieldDepth = 0;

    QList<RemoteItem> m_folders;
    QList<RemoteItem> m_objects;
    std::optional<QString> m_isTruncated;
    std::optional<QString> m_nextToken;
    std::optional<QString> m_encodingType;
};

} // namespace brisquel
