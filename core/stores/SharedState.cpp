#include "core/stores/SharedState.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>

namespace brisquel {

namespace {

const QString connectionsKey = QStringLiteral("connections");
const QString historyKey = QStringLiteral("uploadHistory");

// One bad element spoils the whole list.
template <typename Record> std::optional<QList<Record>> decodeList(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Record> list;
    for (const QJsonValue &element : document.array()) {
        const std::optional<Record> record = element.isObject() ? Record::fromJson(element.toObject()) : std::nullopt;
        if (!record)
            return std::nullopt;
        list.append(*record);
    }
    return list;
}

template <typename Record> QList<Record> readList(const QSettings &settings, const QString &key)
{
    const QVariant stored = settings.value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    return decodeList<Record>(stored.toByteArray()).value_or(QList<Record>());
}

template <typename Record> void writeList(QSettings &settings, const QString &key, const QList<Record> &list)
{
    QJsonArray array;
    for (const Record &record : list)
        array.append(record.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // Some values have no JSON form (a date that is no point in time is written as null).
    // A list that would not read back counts as not encodable, and its key goes.
    if (decodeList<Record>(bytes))
        settings.setValue(key, bytes);
    else
        settings.remove(key);
    settings.sync();
}

std::shared_ptr<QSettings> openSuite(const QString &suiteName, const std::optional<QString> &settingsFile)
{
    if (settingsFile)
        return std::make_shared<QSettings>(*settingsFile, QSettings::IniFormat);
    // A suite needs a name; without one the application's standard store stands in.
    if (suiteName.isEmpty())
        return std::make_shared<QSettings>();
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_shared<QSettings>(configDir + QLatin1Char('/') + suiteName + QStringLiteral(".ini"),
                                       QSettings::IniFormat);
}

} // namespace

SharedState::SharedState(const QString &suiteName, const std::optional<QString> &containerDir,
                         const std::optional<QString> &settingsFile)
    : m_defaults(openSuite(suiteName, settingsFile)),
      // There are no application-group containers here, so the temporary directory stands in.
      m_containerDir(containerDir ? *containerDir : QDir(QDir::tempPath()).filePath(suiteName))
{
}

QList<ConnectionConfig> SharedState::connections() const
{
    return readList<ConnectionConfig>(*m_defaults, connectionsKey);
}

void SharedState::setConnections(const QList<ConnectionConfig> &connections)
{
    writeList(*m_defaults, connectionsKey, connections);
}

QList<UploadRecord> SharedState::uploadHistory(const QUuid &connectionID) const
{
    QList<UploadRecord> records = readList<UploadRecord>(*m_defaults, historyKey);
    records.removeIf([&](const UploadRecord &r) { return r.connectionID != connectionID; });
    return records;
}

void SharedState::appendUploadHistory(const UploadRecord &record)
{
    QList<UploadRecord> history = readList<UploadRecord>(*m_defaults, historyKey);
    history.prepend(record);
    // Newest first, so the first records of each connection are the ones to keep.
    QList<UploadRecord> kept;
    QHash<QUuid, int> keptPerConnection;
    for (const UploadRecord &r : std::as_const(history)) {
        int &count = keptPerConnection[r.connectionID];
        if (count < historyCapPerConnection) {
            ++count;
            kept.append(r);
        }
    }
    writeList(*m_defaults, historyKey, kept);
}

QString SharedState::uploadsDirectory() const
{
    const QString uploads = QDir(m_containerDir).filePath(QStringLiteral("uploads"));
    // A failure shows later, when a progress file cannot be written there.
    QDir().mkpath(uploads);
    return uploads;
}

} // namespace brisquel
