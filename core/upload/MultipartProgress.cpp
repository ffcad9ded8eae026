/*
 * Converts MultipartProgress to and from a binary property list with libplist. The list is a dict
 * holding an uploadId string, a partSize unsigned integer, a completedParts dict mapping decimal
 * part numbers to ETag strings, and an optional fingerprint string. PlistNode owns each root tree,
 * so every return path frees it; nodes set into a dict belong to that dict. fromPlist rejects the
 * whole record when any required field is missing or has the wrong type, and never returns part of
 * one.
 */
#include "core/upload/MultipartProgress.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace brisquel {

namespace {

// plist_t is a void pointer, so the unique_ptr holds void and frees it with plist_free.
struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

// Takes the length from libplist and passes it to fromUtf8 with the text.
std::optional<QString> stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

std::optional<QMap<int, QString>> partMap(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return std::nullopt;
    // Starts engaged and is reset on the first bad entry; an empty dict yields an empty map, which
    // is a valid record with no parts done.
    std::optional<QMap<int, QString>> parts(std::in_place);
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        // A null value marks the end; the key is freed on this path as well as on the normal one.
        plist_dict_next_item(node, iter, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        bool isNumber = false;
        // Keys are parsed in base 10, so "7" gives part 7; a key such as "x" fails, and with it
        // the whole map.
        const int number = QString::fromUtf8(key).toInt(&isNumber, 10);
        std::free(key);
        const std::optional<QString> etag = stringValue(value);
        if (!isNumber || !etag) {
            parts.reset();
            break;
        }
        parts->insert(number, *etag);
    }
    std::free(iter);
    return parts;
}

} // namespace

QByteArray MultipartProgress::toPlist() const
{
    // Only the root is freed explicitly; the nodes created below are handed to their dicts by
    // plist_dict_set_item.
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.get(), "uploadId", plist_new_string(uploadId.toUtf8().constData()));
    plist_dict_set_item(root.get(), "partSize", plist_new_uint(static_cast<uint64_t>(partSize)));
    plist_t parts = plist_new_dict();
    // Dict keys must be strings, so part 3 is stored under "3", which partMap parses back.
    for (auto it = completedParts.cbegin(); it != completedParts.cend(); ++it)
        plist_dict_set_item(parts, QByteArray::number(it.key()).constData(),
                            plist_new_string(it.value().toUtf8().constData()));
    plist_dict_set_item(root.get(), "completedParts", parts);
    // With no fingerprint the key is left out, and fromPlist then reads it back as none.
    if (fingerprint)
        plist_dict_set_item(root.get(), "fingerprint", plist_new_string(fingerprint->toUtf8().constData()));

    char *bytes = nullptr;
    uint32_t length = 0;
    // The buffer comes from libplist, is copied into the QByteArray, and is then released with
    // plist_to_bin_free.
    plist_to_bin(root.get(), &bytes, &length);
    QByteArray data(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return data;
}

std::optional<MultipartProgress> MultipartProgress::fromPlist(const QByteArray &data)
{
    // plist_from_bin takes a 32-bit length, so larger data is refused before the cast.
    if (data.isEmpty() || static_cast<quint64>(data.size()) > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    const PlistNode root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    const std::optional<QString> uploadId = stringValue(plist_dict_get_item(root.get(), "uploadId"));
    plist_t partSizeNode = plist_dict_get_item(root.get(), "partSize");
    const std::optional<QMap<int, QString>> parts = partMap(plist_dict_get_item(root.get(), "completedParts"));
    // partSize must be stored as an unsigned integer; any other node type rejects the record.
    if (!uploadId || !parts || !partSizeNode || plist_get_node_type(partSizeNode) != PLIST_UINT)
        return std::nullopt;
    uint64_t partSize = 0;
    plist_get_uint_val(partSizeNode, &partSize);
    // A zero or negative part size would make the part count meaningless (and divide by zero).
    if (partSize == 0 || partSize > static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
        return std::nullopt;

    MultipartProgress progress{*uploadId, static_cast<qint64>(partSize), *parts, std::nullopt};
    // A missing fingerprint is allowed, but one that is present and not a string rejects the
    // record.
    if (plist_t fingerprintNode = plist_dict_get_item(root.get(), "fingerprint")) {
        progress.fingerprint = stringValue(fingerprintNode);
        if (!progress.fingerprint)
            return std::nullopt;
    }
    return progress;
}

} // namespace brisquel
