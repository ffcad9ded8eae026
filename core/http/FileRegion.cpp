/*
 * Reads one range of a file through positioned reads on an unbuffered QFile, with the range length
 * fixed when opened.
 */
#include "core/http/FileRegion.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace brisquel {

FileRegion::FileRegion(const QString &path, qint64 offset, qint64 length)
    : m_file(path), m_offset(offset), m_requested(length)
{
}

bool FileRegion::open(OpenMode mode)
{
    if (mode != ReadOnly) {
        setErrorString(QStringLiteral("A file region can only be read."));
        return false;
    }
    if (!m_file.open(ReadOnly | Unbuffered)) {
        setErrorString(m_file.errorString());
        return false;
    }
    // E.g. a 1000-byte file with offset 900 and length 500 gives 100; an offset past the end gives
    // 0.
    m_length = std::clamp<qint64>(m_file.size() - m_offset, 0, m_requested);
    return QIODevice::open(mode | Unbuffered);
}

void FileRegion::close()
{
    QIODevice::close();
    m_file.close();
}

qint64 FileRegion::readData(char *data, qint64 maxSize)
{
    // At the end of the range wanted is zero and 0 is returned, which ends the body.
    const qint64 wanted = std::min(maxSize, m_length - pos());
    if (wanted <= 0)
        return 0;
    // One positioned read per chunk: Qt asks for 16 KiB at a time, so a seek each would double the calls.
    const ssize_t read = ::pread(m_file.handle(), data, size_t(wanted), m_offset + pos());
    if (read < 0)
        setErrorString(QString::fromStdString(std::generic_category().message(errno)));
    return read;
}

} // namespace brisquel
