#include "drive/staging/StagingJournal.h"

#include "drive/service/DriveLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brisquel {

namespace {

constexpr const char *stateNames[] = {"open", "closed", "failed", "writeFailed"};

QJsonObject toJson(const JournalEntry &entry)
{
    return {{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("key"), entry.key},
            {QStringLiteral("stagedFile"), entry.stagedFile},
            {QStringLiteral("size"), entry.size},
            {QStringLiteral("state"), QLatin1String(stateNames[int(entry.state)])},
            {QStringLiteral("progressFile"), entry.progressFile},
            {QStringLiteral("lastError"), entry.lastError}};
}

std::optional<JournalEntry> fromJson(const QJsonObject &json)
{
    JournalEntry entry;
    entry.id = QUuid::fromString(json.value(QLatin1String("id")).toString());
    entry.key = json.value(QLatin1String("key")).toString();
    entry.stagedFile = json.value(QLatin1String("stagedFile")).toString();
    entry.size = json.value(QLatin1String("size")).toInteger(-1);
    entry.progressFile = json.value(QLatin1String("progressFile")).toString();
    entry.lastError = json.value(QLatin1String("lastError")).toString();
    const QString state = json.value(QLatin1String("state")).toString();
    for (int i = 0; i < int(std::size(stateNames)); ++i) {
        if (state == QLatin1String(stateNames[i]))
            entry.state = JournalEntry::State(i);
    }
    if (entry.id.isNull() || entry.key.isEmpty() || entry.stagedFile.isEmpty() || entry.size < 0)
        return std::nullopt;
    return entry;
}

bool writeDurably(const QString &path, const QByteArray &bytes)
{
    const QByteArray temporary = QFile::encodeName(path + QLatin1String(".new"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int reason = errno;
        ::unlink(temporary.constData());
        errno = reason;
        return false;
    }
    return true;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

StagingJournal::StagingJournal(QString directory) : m_directory(std::move(directory))
{
    QDir().mkpath(m_directory);
}

int StagingJournal::save(const JournalEntry &entry) const
{
    if (!writeDurably(pathOf(entry.id), QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact))) {
        const int error = errno;
        qCWarning(driveLog).noquote() << "cannot write the journal entry of" << entry.key << ":"
                                      << QString::fromLocal8Bit(std::strerror(error));
        return error;
    }
    syncFolder(m_directory);
    return 0;
}

void StagingJournal::remove(const QUuid &id) const
{
    QFile::remove(pathOf(id));
    syncFolder(m_directory);
}

QList<JournalEntry> StagingJournal::load() const
{
    QList<JournalEntry> entries;
    const QDir folder(m_directory);
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        const std::optional<JournalEntry> entry =
            file.open(QIODevice::ReadOnly) ? fromJson(QJsonDocument::fromJson(file.readAll()).object()) : std::nullopt;
        if (entry)
            entries.append(*entry);
        else
            qCWarning(driveLog).noquote() << "left unreadable journal entry" << file.fileName() << "alone";
    }
    return entries;
}

QString StagingJournal::pathOf(const QUuid &id) const
{
    return m_directory + QLatin1Char('/') + id.toString(QUuid::WithoutBraces) + QLatin1String(".json");
}

} // namespace brisquel
