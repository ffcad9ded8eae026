/*
 * Turns a listed key into its file name inside a folder, or refuses it and warns once per key, as
 * m_logged remembers each refused key.
 */
#include "drive/filesystem/KeyNames.h"

#include "drive/service/DriveLog.h"

namespace brisquel {

namespace {

// An empty result means the name is usable; the first failing check gives the reason.
QString whyNoName(QStringView name, const QByteArray &bytes)
{
    if (name.isEmpty())
        return QStringLiteral("it has a run of \"/\"");
    if (name == u"." || name == u"..")
        return QStringLiteral("it has a \"%1\" segment").arg(name);
    if (name.contains(QChar(0)))
        return QStringLiteral("it holds a NUL");
    if (name.contains(u'/'))
        return QStringLiteral("it is not inside the folder");
    if (bytes.size() > KeyNames::nameMax)
        return QStringLiteral("its name is longer than %1 bytes").arg(KeyNames::nameMax);
    return {};
}

} // namespace

std::optional<QByteArray> KeyNames::entryName(const QString &folderKey, const QString &key)
{
    // With folderKey "a/" and key "a/b/", name becomes "b" once the marker's "/" is chopped.
    QStringView name = QStringView(key).mid(folderKey.size());
    if (key.endsWith(u'/'))
        name.chop(1);
    const QByteArray bytes = name.toUtf8();
    const QString why =
        key.startsWith(folderKey) ? whyNoName(name, bytes) : QStringLiteral("it is not inside the folder");
    if (why.isEmpty())
        return bytes;
    // Percent-encoding, with "/" kept, keeps raw bytes of the key out of the log.
    if (!m_logged.contains(key)) {
        m_logged.insert(key);
        qCWarning(driveLog).noquote() << "left out key" << key.toUtf8().toPercentEncoding("/") << "because" << why;
    }
    return std::nullopt;
}

} // namespace brisquel
