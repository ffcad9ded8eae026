#pragma once

#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"

#include <QCoroTask>
#include <QString>
#include <QTextStream>
#include <QUuid>
#include <optional>

namespace brisquel::TransferCommands {

// The bucket's keys under prefix, page by page (1,000 keys each) as the browser and the
// dashboard read them. Returns how many entries came back.
QCoro::Task<qint64> listAll(S3Client &client, QString prefix, std::optional<QString> delimiter);

// One file in one streamed PUT, as the upload queue sends files up to 64 MiB.
QCoro::Task<void> put(S3Client &client, QString key, QString file);

// One file through the resumable multipart uploader, as the queue sends larger files; its
// progress file lives in a temporary directory that is gone afterwards.
QCoro::Task<void> multipart(std::shared_ptr<S3Client> client, QString key, QString file, int partsInFlight);

// The resumable multipart uploader with its progress file in directory under id, so that a
// later call with the same directory and id resumes; writes "part N" to out as each part
// request starts, flushed, for whoever watches the run from outside.
QCoro::Task<void> resumableMultipart(std::shared_ptr<S3Client> client, HttpSession &network, QString key, QString file,
                                     QString directory, QUuid id, QTextStream &out);

// One object into a local file.
QCoro::Task<void> get(S3Client &client, QString key, QString file);

} // namespace brisquel::TransferCommands
