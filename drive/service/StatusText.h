#pragma once

#include <QJsonObject>
#include <QString>

namespace brisquel {

// What `brisquel-drive status` prints for the drive's status reply: each mount, its cache use
// and its pending uploads with their progress or error, and how to retry or discard a file that
// waits for the user.
QString statusText(const QJsonObject &status);

} // namespace brisquel
