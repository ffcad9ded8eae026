/*
 * Polls the drive process over DriveControl with a "status" request every interval while watched,
 * and keeps the last reply. A reply without an "error" key means running, and changed() is emitted
 * only when the running flag or the kept status differs. mountOf, pendingUploads and summary all
 * read the kept "mounts" array, where each mount has "identifier", "mountPoint", "name" and a
 * "pending" list. retry and discard send a command for one pending key and, on success, poll again
 * at once while watching.
 */
#include "app/drive/DriveStatus.h"

#include "core/drive/DriveControl.h"
#include "core/records/UuidText.h"

#include <QJsonArray>
#include <QPointer>

namespace brisquel {

DriveStatus::DriveStatus(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(interval);
    // Each tick starts a poll; the task is held in a named local.
    connect(&m_timer, &QTimer::timeout, this, [this] { QCoro::Task<void> asking = ask(); });
}

void DriveStatus::setWatching(bool watching)
{
    // Asking for the current state again does nothing.
    if (watching == m_timer.isActive())
        return;
    if (watching) {
        m_timer.start();
        // Polls at once instead of waiting a whole interval for the first answer.
        QCoro::Task<void> asking = ask();
    } else {
        m_timer.stop();
        // Stopping shows the drive as not running, with a signal if that is a change.
        take(std::nullopt);
    }
}

QCoro::Task<void> DriveStatus::ask()
{
    // A tick while a request is still out is dropped, so at most one poll runs at a time.
    if (m_asking)
        co_return;
    m_asking = true;
    QPointer<DriveStatus> self = this;
    // Named first: GCC 12 cannot keep string literals of a co_await expression.
    const QJsonObject request = DriveControl::Request{QStringLiteral("status")}.toJson();
    // interval is also the time the drive gets to answer.
    const std::optional<QJsonObject> reply = co_await DriveControl::ask(request, {}, interval);
    // The object may be destroyed during the await; then no member may be touched.
    if (!self)
        co_return;
    m_asking = false;
    // A reply that comes after watching stopped is dropped, so the stopped state stays.
    if (m_timer.isActive())
        take(reply);
}

void DriveStatus::take(const std::optional<QJsonObject> &reply)
{
    // Example: {"error":"x"} counts as not running, and the kept status is emptied.
    const bool running = reply.has_value() && !reply->contains(QStringLiteral("error"));
    const QJsonObject status = running ? *reply : QJsonObject();
    if (running == m_running && status == m_status)
        return;
    m_running = running;
    m_status = status;
    Q_EMIT changed();
}

std::optional<DriveStatus::Mount> DriveStatus::mountOf(const QUuid &connection) const
{
    const QString identifier = uuidText(connection);
    for (const QJsonValue &value : m_status.value(QStringLiteral("mounts")).toArray()) {
        const QJsonObject mount = value.toObject();
        // The pending count is the length of the mount's "pending" array.
        if (mount.value(QStringLiteral("identifier")).toString() == identifier)
            return Mount{mount.value(QStringLiteral("mountPoint")).toString(),
                         static_cast<int>(mount.value(QStringLiteral("pending")).toArray().size())};
    }
    return std::nullopt;
}

QList<DriveStatus::PendingUpload> DriveStatus::pendingUploads() const
{
    QList<PendingUpload> uploads;
    for (const QJsonValue &value : m_status.value(QStringLiteral("mounts")).toArray()) {
        const QJsonObject mount = value.toObject();
        for (const QJsonValue &pending : mount.value(QStringLiteral("pending")).toArray()) {
            const QJsonObject upload = pending.toObject();
            // Missing fields take defaults: an empty string, 0 or false.
            uploads.append(
                {mount.value(QStringLiteral("name")).toString(), upload.value(QStringLiteral("key")).toString(),
                 upload.value(QStringLiteral("size")).toInteger(), upload.value(QStringLiteral("sent")).toInteger(),
                 upload.value(QStringLiteral("error")).toString(),
                 upload.value(QStringLiteral("waitsForUser")).toBool()});
        }
    }
    return uploads;
}

QCoro::Task<std::optional<QString>> DriveStatus::retry(QString drive, QString key)
{
    return decide(QStringLiteral("retry"), std::move(drive), std::move(key));
}

QCoro::Task<std::optional<QString>> DriveStatus::discard(QString drive, QString key)
{
    return decide(QStringLiteral("discard"), std::move(drive), std::move(key));
}

QCoro::Task<std::optional<QString>> DriveStatus::decide(QString command, QString drive, QString key)
{
    QPointer<DriveStatus> self = this;
    const QJsonObject request = DriveControl::Request{command, drive, key}.toJson();
    const std::optional<QJsonObject> reply = co_await DriveControl::ask(request, {}, interval);
    // No reply at all is reported as the drive not answering.
    if (!reply)
        co_return QStringLiteral("The drive did not answer.");
    if (reply->contains(QStringLiteral("error")))
        co_return reply->value(QStringLiteral("error")).toString();
    // A successful command refreshes the status at once, but only if this object still exists and
    // is watching.
    if (self && self->m_timer.isActive())
        QCoro::Task<void> asking = self->ask();
    co_return std::nullopt;
}

QString DriveStatus::summary() const
{
    if (!m_running)
        return QStringLiteral("Drive not running");
    const QJsonArray mounts = m_status.value(QStringLiteral("mounts")).toArray();
    qsizetype pending = 0;
    for (const QJsonValue &mount : mounts)
        pending += mount.toObject().value(QStringLiteral("pending")).toArray().size();
    // Example: 2 mounts with 3 pending in all give "Drive: 2 mounted · 3 uploads pending".
    QString text = QStringLiteral("Drive: %1 mounted").arg(mounts.size());
    if (pending > 0)
        text +=
            pending == 1 ? QStringLiteral(" · 1 upload pending") : QStringLiteral(" · %1 uploads pending").arg(pending);
    return text;
}

} // namespace brisquel
