#pragma once

#include "core/records/RemoteItem.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace brisquel {

// Reads the XML bodies an S3 service returns and writes the two request bodies the client sends.
namespace S3XML {

struct Node {
    QString name;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    const Node *operator[](const QString &childName) const; // first direct child with that name
    QList<const Node *> all(const QString &childName) const;
};

struct ListPage {
    QList<RemoteItem> items;
    std::optional<QString> next;
};

struct PartsPage {
    QMap<int, QString> parts;
    QMap<int, qint64> sizes; // of the parts that give their Size
    std::optional<QString> nextMarker;
};

struct ErrorDocument {
    QString code;
    QString message;
};

struct DeleteError {
    QString key;
    QString code;
    QString message;
};

// The tree of a well-formed document, or nothing. Documents with a DTD or nested deeper than a
// few hundred levels count as failed: S3 sends neither, a DTD's entities can expand a small body
// into gigabytes, and a deep tree would exhaust the stack when it is destroyed.
std::unique_ptr<Node> parse(const QByteArray &body);

// A whole listing body, through ListingReader without an entry limit.
ListPage listObjects(const QByteArray &body); // throws StorageError (BadXML)
PartsPage listParts(const QByteArray &body); // throws StorageError (BadXML)
QString uploadId(const QByteArray &body); // throws StorageError (BadXML)
std::optional<ErrorDocument> error(const QByteArray &body);
QList<DeleteError> deleteErrors(const QByteArray &body);
std::optional<QDateTime> date(const QString &text);
// Optional sign, then ASCII digits only; anything else, or a value out of range, is nothing.
std::optional<qint64> number(const QString &text);
// An entity tag without the double quotes around it.
QString withoutQuotes(const QString &text);
// S3's url-encoding undone: %XX for each byte of the UTF-8 text and '+' for a space (a '+'
// itself comes as %2B). Nothing when an escape is broken or the bytes are not UTF-8: such a key
// could not be addressed again.
std::optional<QString> urlDecoded(const QString &text);
QByteArray completeMultipart(const QMap<int, QString> &parts);
// Whether XML 1.0 can carry the text at all: it forbids most control characters even as references.
bool canCarry(QStringView text);
QByteArray deleteObjects(const QStringList &keys); // keys must be ones canCarry accepts

} // namespace S3XML
} // namespace brisquel
