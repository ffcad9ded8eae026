/*
 * Renders the status JSON as plain text: a header per mount, then a line or block per pending
 * upload. A file that waits for the user gets retry and discard commands, ready to paste, with its
 * drive name and key quoted for the shell. Missing fields read as empty strings or zero.
 */
#include "drive/service/StatusText.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

namespace brisquel {

namespace {

QString size(qint64 bytes)
{
    // Uses the C locale so the text does not vary with the user's settings. It has one decimal and
    // 1024-based steps, so 1536 bytes gives "1.5 KB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A word of a command line as a shell reads it back.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/@%+=:,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Any other word is single-quoted, and each ' inside it becomes '\'' (close, escaped quote,
    // reopen), so "it's" gives 'it'\''s'. An empty word also lands here and gives ''.
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

QString uploadLine(const QString &drive, const QJsonObject &upload)
{
    const QString key = upload.value(QStringLiteral("key")).toString();
    const QString error = upload.value(QStringLiteral("error")).toString();
    if (upload.value(QStringLiteral("waitsForUser")).toBool()) {
        const QString file = shellWord(drive) + QLatin1Char(' ') + shellWord(key);
        // %3 appears twice. The multi-argument arg fills all three placeholders in one pass, so a
        // "%" inside a key or an error is not taken for a placeholder.
        return QStringLiteral("    %1: not uploaded: %2\n      send it as it is: brisquel-drive retry %3\n"
                              "      or keep what the bucket holds: brisquel-drive discard %3\n")
            .arg(key, error, file);
    }
    if (!error.isEmpty())
        return QStringLiteral("    %1: not uploaded: %2\n").arg(key, error);
    return QStringLiteral("    %1: %2 of %3\n")
        .arg(key, size(upload.value(QStringLiteral("sent")).toInteger()),
             size(upload.value(QStringLiteral("size")).toInteger()));
}

} // namespace

QString statusText(const QJsonObject &status)
{
    const QJsonArray mounts = status.value(QStringLiteral("mounts")).toArray();
    if (mounts.isEmpty())
        return QStringLiteral("No drive is mounted.\n");
    QString text;
    for (const QJsonValue &value : mounts) {
        const QJsonObject mount = value.toObject();
        const QJsonArray pending = mount.value(QStringLiteral("pending")).toArray();
        text += QStringLiteral("%1 on %2\n  cache: %3\n  pending uploads: %4\n")
                    .arg(mount.value(QStringLiteral("name")).toString(),
                         mount.value(QStringLiteral("mountPoint")).toString(),
                         size(mount.value(QStringLiteral("cacheBytes")).toInteger()))
                    .arg(pending.size());
        for (const QJsonValue &upload : pending)
            text += uploadLine(mount.value(QStringLiteral("name")).toString(), upload.toObject());
    }
    return text;
}

} // namespace brisquel
