#include "core/s3/ListingReader.h"

#include "core/errors/StorageError.h"

namespace brisquel {

namespace {

// Real listings are three or four levels deep; the reader's own tag stack must not grow with a body.
constexpr int maxDepth = 256;
// Handed to the XML reader a piece at a time: it turns all it is given into UTF-16 at once.
constexpr qsizetype pieceSize = 64 * 1024;

[[noreturn]] void refuse()
{
    throw StorageError::vendor(QStringLiteral("BadXML"), QStringLiteral("Unexpected list response"), 200);
}

} // namespace

ListingReader::ListingReader(std::optional<int> maxEntries) : m_maxEntries(maxEntries)
{
    m_xml.setNamespaceProcessing(true);
}

void ListingReader::addData(const QByteArray &chunk)
{
    for (qsizetype at = 0; at < chunk.size(); at += pieceSize) {
        const QByteArray piece = chunk.sliced(at, std::min(pieceSize, chunk.size() - at));
        if (!m_ended)
            feed(piece);
        else if (!piece.trimmed().isEmpty())
            refuse();
    }
}

S3XML::ListPage ListingReader::finish()
{
    if (!m_ended)
        refuse();
    S3XML::ListPage page;
    page.items = m_folders + m_objects;
    if (m_encodingType == u"url") {
        for (RemoteItem &item : page.items) {
            const std::optional<QString> key = S3XML::urlDecoded(item.key);
            if (!key)
                refuse();
            item.key = *key;
        }
    }
    for (qsizetype i = m_folders.size(); i < page.items.size(); ++i)
        page.items[i].isFolder = page.items[i].key.endsWith(u'/');
    if (m_isTruncated == u"true")
        page.next = m_nextToken;
    return page;
}

void ListingReader::feed(const QByteArray &piece)
{
    m_xml.addData(piece);
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::DTD: // S3 sends none, and its entities could blow a small body up
            refuse();
        case QXmlStreamReader::StartElement:
            start();
            break;
        case QXmlStreamReader::EndElement:
            end();
            break;
        case QXmlStreamReader::Characters:
            if (m_field && m_depth == m_fieldDepth)
                (*m_field)->append(m_xml.text());
            break;
        case QXmlStreamReader::EndDocument:
            m_ended = true;
            break;
        case QXmlStreamReader::Invalid:
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                refuse();
            return; // the rest of the body has yet to come
        default:
            break;
        }
    }
}

void ListingReader::start()
{
    if (++m_depth > maxDepth)
        refuse();
    const QStringView name = m_xml.name();
    if (m_depth == 1) {
        if (name != u"ListBucketResult")
            refuse();
    } else if (m_field) {
        // Inside an element being read: its children's text is not its own.
    } else if (m_depth == 2) {
        if (name == u"Contents" || name == u"CommonPrefixes") {
            if (m_maxEntries && ++m_entries > *m_maxEntries)
                throw StorageError::vendor(
                    QStringLiteral("BadXML"),
                    QStringLiteral("The listing holds more entries than the %1 asked for.").arg(*m_maxEntries), 200);
            m_entry = Entry{.isFolder = name == u"CommonPrefixes"};
        } else if (name == u"IsTruncated") {
            capture(m_isTruncated);
        } else if (name == u"NextContinuationToken") {
            capture(m_nextToken);
        } else if (name == u"EncodingType") {
            capture(m_encodingType);
        }
    } else if (m_depth == 3 && m_entry && m_entry->isFolder) {
        if (name == u"Prefix")
            capture(m_entry->key);
    } else if (m_depth == 3 && m_entry) {
        if (name == u"Key")
            capture(m_entry->key);
        else if (name == u"Size")
            capture(m_entry->size);
        else if (name == u"LastModified")
            capture(m_entry->modified);
        else if (name == u"ETag")
            capture(m_entry->etag);
    }
}

void ListingReader::end()
{
    if (m_field && m_depth == m_fieldDepth)
        m_field = nullptr;
    if (m_depth == 2 && m_entry)
        takeEntry();
    --m_depth;
}

// Only the first element of a name counts, as a lookup by name would find it.
void ListingReader::capture(std::optional<QString> &field)
{
    if (field)
        return;
    field.emplace();
    m_field = &field;
    m_fieldDepth = m_depth;
}

void ListingReader::takeEntry()
{
    const Entry entry = *std::exchange(m_entry, std::nullopt);
    if (!entry.key)
        return;
    RemoteItem item;
    item.key = *entry.key;
    item.isFolder = entry.isFolder;
    if (entry.isFolder) {
        m_folders.append(item);
        return;
    }
    item.size = entry.size ? S3XML::number(*entry.size).value_or(0) : 0;
    if (entry.modified)
        item.modified = S3XML::date(*entry.modified);
    if (entry.etag)
        item.etag = S3XML::withoutQuotes(*entry.etag);
    m_objects.append(item);
}

} // namespace brisquel
