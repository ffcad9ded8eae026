#pragma once

#include "core/records/ConnectionConfig.h"
#include "core/records/UploadRecord.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class QSettings;

namespace brisquel {

// Saved connections and upload history in a named settings suite, plus the container
// directory for resumable-upload progress files. Nothing here throws: unreadable data reads as empty.
class SharedState {
public:
    static constexpr const char *groupID = "group.com.pelmorasket.brisquel";
    // The suite the app and the drive share.
    static constexpr const char *appSuiteName = "com.pelmorasket.brisquel.beta";
    static constexpr int historyCapPerConnection = 20;

    // settingsFile overrides where the suite lives (tests); by default the suite is an INI
    // file named after it under the user's config directory.
    explicit SharedState(const QString &suiteName, const std::optional<QString> &containerDir = std::nullopt,
                         const std::optional<QString> &settingsFile = std::nullopt);

    QList<ConnectionConfig> connections() const;
    void setConnections(const QList<ConnectionConfig> &connections);

    QList<UploadRecord> uploadHistory(const QUuid &connectionID) const; // newest first
    void appendUploadHistory(const UploadRecord &record);

    QString containerDir() const { return m_containerDir; }
    QString uploadsDirectory() const; // created when missing

    QSettings &defaults() const { return *m_defaults; }

private:
    std::shared_ptr<QSettings> m_defaults;
    QString m_containerDir;
};

} // namespace brisquel
