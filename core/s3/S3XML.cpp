/*
 * Turns S3 XML answers into small trees and records, and writes the XML bodies sent to complete a
 * multipart upload or delete many keys. parse builds a Node tree with the stream reader and gives
 * nothing for a document type declaration, nesting past maxDepth or malformed input. listParts,
 * uploadId, error and deleteErrors then read named children from that tree, while listObjects
 * hands the body to ListingReader. The text helpers for integers, timestamps, percent-decoding and
 * quotes are strict and give nothing rather than a guess. Outgoing bodies escape every key and
 * ETag, and canCarry tells whether a string can be written into XML at all.
 */
#include "core/s3/S3XML.h"

#include "core/errors/StorageError.h"
#include "core/s3/ListingReader.h"

#include <QDate>
#include <QStringDecoder>
#include <QTime>
#include <QXmlStreamReader>
#include <charconv>
#include <limits>

namespace brisquel::S3XML {

namespace {

// Real responses are three or four levels deep.
constexpr size_t maxDepth = 256;

// Only '0' to '9'; unlike QChar::isDigit, digits of other scripts are refused, so from_chars never
// meets a character it cannot read.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Optional sign, then ASCII digits only; anything else, or a value out of range, is nothing.
template <typename Integer> std::optional<Integer> decimal(const QString &text)
{
    // The empty string gives 0 == 0 and a lone "-" gives 1 == 1, so both are refused before any
    // digit is read.
    qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (!isAsciiDigit(text.at(i)))
            return std::nullopt;
    }
    // from_chars takes a minus sign but not a plus sign.
    const QByteArray ascii = text.mid(text.startsWith(u'+') ? 1 : 0).toLatin1();
    Integer value{};
    // A value too large for Integer sets result_out_of_range, so "3000000000" read as int gives
    // nothing instead of wrapping.
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

// The continuation of a truncated page: only an exact "true" counts as truncated.
std::optional<QString> continuation(const Node &root, const QString &markerName)
{
    const Node *truncated = root[QStringLiteral("IsTruncated")];
    if (!truncated || truncated->text != u"true")
        return std::nullopt;
    if (const Node *marker = root[markerName])
        return marker->text;
    return std::nullopt;
}

// The fallback applies only when the child is missing; a present but empty element gives empty
// text.
QString childText(const Node &node, const QString &name, const QString &fallback)
{
    const Node *child = node[name];
    return child ? child->text : fallback;
}

QString escaped(QString text)
{
    // The ampersand goes first; replacing it after '<' would turn "&lt;" into "&amp;lt;". For
    // example, "a<b" becomes "a&lt;b".
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"))
        // A parser turns a bare carriage return into a line feed, which would name another key.
        .replace(u'\r', QStringLiteral("&#13;"));
}

// Reads a fixed-width field of ASCII digits, so "12ab" from 0 with count 2 gives 12, and a window
// running past the end gives nothing.
std::optional<int> digitsAt(const QString &text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isAsciiDigit(text.at(i)))
            return std::nullopt;
        value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return value;
}

// -1 marks a character that is not hex; urlDecoded refuses the whole text on it.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Gives the first child with that exact local name, searching in document order; nullptr when
// there is none.
const Node *Node::operator[](const QString &childName) const
{
    for (const auto &child : children) {
        if (child->name == childName)
            return child.get();
    }
    return nullptr;
}

QList<const Node *> Node::all(const QString &childName) const
{
    QList<const Node *> found;
    for (const auto &child : children) {
        if (child->name == childName)
            found.append(child.get());
    }
    return found;
}

std::optional<qint64> number(const QString &text)
{
    return decimal<qint64>(text);
}

// Strips every leading and trailing double quote, not just one pair: "\"\"abc\"" gives abc, and a
// string of quotes alone gives an empty string.
QString withoutQuotes(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == u'"')
        ++from;
    while (to > from && text.at(to - 1) == u'"')
        --to;
    return text.mid(from, to - from);
}

std::unique_ptr<Node> parse(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    // With namespace processing, name() is the local name, so "ListPartsResult" matches whatever
    // namespace the service declares.
    reader.setNamespaceProcessing(true);
    std::unique_ptr<Node> root;
    std::vector<Node *> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return nullptr;
        // The first start element becomes the root and each later one a child of the innermost
        // open element, which the stack tracks.
        case QXmlStreamReader::StartElement: {
            // The stack bounds nesting, so a 257th nested element makes the whole parse fail.
            if (stack.size() >= maxDepth)
                return nullptr;
            auto node = std::make_unique<Node>();
            node->name = reader.name().toString();
            Node *opened = node.get();
            if (stack.empty())
                root = std::move(node);
            else
                stack.back()->children.push_back(std::move(node));
            stack.push_back(opened);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->text.append(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        default:
            break;
        }
    }
    // A body cut short or malformed gives nullptr even when part of a tree was already built.
    if (reader.hasError())
        return nullptr;
    return root;
}

ListPage listObjects(const QByteArray &body)
{
    ListingReader reader;
    reader.addData(body);
    return reader.finish();
}

PartsPage listParts(const QByteArray &body)
{
    const auto root = parse(body);
    if (!root || root->name != u"ListPartsResult")
        throw StorageError::vendor(QStringLiteral("BadXML"), QStringLiteral("Unexpected ListParts response"), 200);

    PartsPage page;
    for (const Node *part : root->all(QStringLiteral("Part"))) {
        const Node *numberNode = (*part)[QStringLiteral("PartNumber")];
        const Node *etag = (*part)[QStringLiteral("ETag")];
        if (!numberNode || !etag)
            continue;
        // A part whose number or ETag is missing, or whose number is not a plain integer, is
        // skipped rather than failing the page. A repeated part number overwrites the earlier
        // entry in the map.
        const std::optional<int> number = decimal<int>(numberNode->text);
        if (!number)
            continue;
        page.parts.insert(*number, withoutQuotes(etag->text));
        if (const Node *size = (*part)[QStringLiteral("Size")])
            if (const std::optional<qint64> bytes = S3XML::number(size->text))
                page.sizes.insert(*number, *bytes);
    }
    // The next marker exists only when IsTruncated is exactly "true" and the marker element is
    // present.
    page.nextMarker = continuation(*root, QStringLiteral("NextPartNumberMarker"));
    return page;
}

// The request succeeded, so a missing or empty UploadId is reported as a vendor error carrying
// status 200.
QString uploadId(const QByteArray &body)
{
    if (const auto root = parse(body)) {
        const Node *id = (*root)[QStringLiteral("UploadId")];
        if (id && !id->text.isEmpty())
            return id->text;
    }
    throw StorageError::vendor(QStringLiteral("BadXML"), QStringLiteral("No UploadId"), 200);
}

std::optional<ErrorDocument> error(const QByteArray &body)
{
    const auto root = parse(body);
    if (!root || root->name != u"Error")
        return std::nullopt;
    // A missing Code becomes "Unknown", and a missing Message becomes empty.
    return ErrorDocument{childText(*root, QStringLiteral("Code"), QStringLiteral("Unknown")),
                         childText(*root, QStringLiteral("Message"), QString())};
}

QList<DeleteError> deleteErrors(const QByteArray &body)
{
    // An unparsable body gives an empty list, the same as an answer that names no failed key.
    const auto root = parse(body);
    if (!root)
        return {};
    // A root named Error means the service refused the whole request.
    const QList<const Node *> errorNodes =
        root->name == u"Error" ? QList<const Node *>{root.get()} : root->all(QStringLiteral("Error"));
    QList<DeleteError> errors;
    for (const Node *node : errorNodes) {
        errors.append({childText(*node, QStringLiteral("Key"), QString()),
                       childText(*node, QStringLiteral("Code"), QStringLiteral("Unknown")),
                       childText(*node, QStringLiteral("Message"), QString())});
    }
    return errors;
}

// yyyy-MM-ddTHH:mm:ss, optionally .fraction, then Z or a +hhmm / -hhmm offset.
std::optional<QDateTime> date(const QString &text)
{
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    // The checks are read left to right, so at(16) is reached only after the seconds field proved
    // the text is at least 19 characters long.
    if (!year || !month || !day || !hour || !minute || !second || text.at(4) != u'-' || text.at(7) != u'-'
        || text.at(10) != u'T' || text.at(13) != u':' || text.at(16) != u':')
        return std::nullopt;

    qsizetype pos = 19;
    int millisecond = 0;
    if (pos < text.size() && text.at(pos) == u'.') {
        const qsizetype fractionFrom = ++pos;
        while (pos < text.size() && isAsciiDigit(text.at(pos)))
            ++pos;
        if (pos == fractionFrom)
            return std::nullopt;
        // Finer digits than milliseconds are dropped.
        const QString milliseconds =
            text.mid(fractionFrom, std::min<qsizetype>(pos - fractionFrom, 3)).leftJustified(3, u'0');
        millisecond = milliseconds.toInt();
    }

    int offsetSeconds = 0;
    // The offset must end the text exactly: a final "Z", or five characters such as "+0530".
    // "+05:30" has six and is refused.
    if (pos + 1 == text.size() && text.at(pos) == u'Z') {
        offsetSeconds = 0;
    } else if (pos + 5 == text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        const auto offsetHours = digitsAt(text, pos + 1, 2);
        const auto offsetMinutes = digitsAt(text, pos + 3, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        // "-0130" gives -(3600 + 1800) = -5400, and adding 5400 seconds below brings the time to
        // UTC.
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (text.at(pos) == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    const QDate calendarDay(*year, *month, *day);
    const QTime timeOfDay(*hour, *minute, *second, millisecond);
    // QDate and QTime reject impossible fields such as month 13, hour 24 or second 60.
    if (!calendarDay.isValid() || !timeOfDay.isValid())
        return std::nullopt;
    return QDateTime(calendarDay, timeOfDay, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QString> urlDecoded(const QString &text)
{
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        // A '+' stands for a space, as in form encoding; a literal plus arrives as %2B.
        if (c == '+') {
            bytes += ' ';
        } else if (c != '%') {
            bytes += c;
        } else {
            // Both digits must exist and be hex. "a%2Fb" gives "a/b", while a trailing "%4" or
            // "%zz" gives nothing.
            const int high = i + 2 < encoded.size() ? hexDigit(encoded.at(i + 1)) : -1;
            const int low = high >= 0 ? hexDigit(encoded.at(i + 2)) : -1;
            if (low < 0)
                return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    // A key may begin with a byte order mark like with any other character.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8.decode(bytes);
    // Bytes that are not valid UTF-8, such as a lone %FF, make the whole text nothing.
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray completeMultipart(const QMap<int, QString> &parts)
{
    // ETags come from the server; escaping keeps a hostile one from breaking out of its element.
    QString body = QStringLiteral("<CompleteMultipartUpload>");
    // QMap iterates in ascending part number, so parts are listed in order. The quotes are written
    // around each escaped ETag here.
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        body += QStringLiteral("<Part><PartNumber>") + QString::number(it.key())
            + QStringLiteral("</PartNumber><ETag>\"") + escaped(it.value()) + QStringLiteral("\"</ETag></Part>");
    }
    body += QStringLiteral("</CompleteMultipartUpload>");
    return body.toUtf8();
}

// Accepts only characters XML 1.0 allows: tab, line feed, carriage return and the two ranges
// below. A well-formed surrogate pair counts as one allowed character, while a lone surrogate,
// U+FFFE, U+FFFF or another control character fails.
bool canCarry(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool allowed =
            c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

QByteArray deleteObjects(const QStringList &keys)
{
    // Quiet mode asks the service to report only the keys it failed to delete, which is what
    // deleteErrors reads. An empty list still gives a well-formed body with no Object elements.
    QString body = QStringLiteral("<Delete><Quiet>true</Quiet>");
    for (const QString &key : keys)
        body += QStringLiteral("<Object><Key>") + escaped(key) + QStringLiteral("</Key></Object>");
    body += QStringLiteral("</Delete>");
    return body.toUtf8();
}

} // namespace brisquel::S3XML
