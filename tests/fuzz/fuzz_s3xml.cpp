// Drives the reader named by BRISQUEL_FUZZ_READER with arbitrary bytes. Besides crashes, leaks
// and hangs, any result outside the reader's contract aborts.
#include "core/errors/StorageError.h"
#include "core/s3/S3XML.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

using namespace brisquel;

namespace {

// Aborting makes the fuzzer record a contract break as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A throwing reader either returns or fails with exactly its BadXML error.
void readsOrFailsWith(const char *message, const std::function<void()> &read)
{
    // Only StorageError is caught, so any other exception escapes and is reported by the fuzzer.
    try {
        read();
    } catch (const StorageError &e) {
        // The error must be of kind vendor, with code BadXML, status 200 and exactly the reader's
        // message.
        require(e.kind() == StorageError::Kind::vendor && e.code() == u"BadXML" && e.status() == 200
                && e.message() == QLatin1String(message));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Wraps the fuzzer's bytes without copying them, so body is valid only during this call.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string_view reader = BRISQUEL_FUZZ_READER;

    if (reader == "listObjects") {
        readsOrFailsWith("Unexpected list response", [&] {
            // Each listed item must have no content type, and any modified time must be in UTC.
            for (const RemoteItem &item : S3XML::listObjects(body).items)
                require(!item.contentType && (!item.modified || item.modified->timeSpec() == Qt::UTC));
        });
    } else if (reader == "listParts") {
        readsOrFailsWith("Unexpected ListParts response", [&] { S3XML::listParts(body); });
    } else if (reader == "uploadId") {
        // A returned upload id must not be empty.
        readsOrFailsWith("No UploadId", [&] { require(!S3XML::uploadId(body).isEmpty()); });
    } else if (reader == "error") {
        // These readers have no result contract, so only crashes, leaks and hangs count.
        S3XML::error(body);
    } else if (reader == "deleteErrors") {
        S3XML::deleteErrors(body);
    } else if (reader == "date") {
        const auto when = S3XML::date(QString::fromUtf8(body));
        // A returned date must be valid and in UTC.
        require(!when || (when->isValid() && when->timeSpec() == Qt::UTC));
    } else {
        // An unknown reader name aborts on every input.
        std::abort();
    }
    return 0;
}
