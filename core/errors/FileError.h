#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace brisquel {

// A local file-system failure passed on to the user as it is: which file and why.
// Not a StorageError: the service had no part in it.
class FileError : public std::exception {
public:
    FileError(QString path, QString reason);

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

    // "<path>: <reason>", e.g. "/home/a/b.jpg: No such file or directory".
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const FileError &other) const { return m_path == other.m_path && m_reason == other.m_reason; }

private:
    QString m_path;
    QString m_reason;
    QByteArray m_what;
};

} // namespace brisquel
