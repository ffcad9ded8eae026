#pragma once

// Random sequences of file operations, applied alike to a folder of the mount and to a plain
// local folder, and what each folder then holds.

#include <QByteArray>
#include <QHashFunctions>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace brisquel::test {

// What a folder holds: each relative path with its bytes, or nothing for a folder.
using Tree = QMap<QString, std::optional<QByteArray>>;

Tree snapshot(const QString &root);
// The first difference between what is expected and what is there, or an empty text.
QString firstDifference(const Tree &expected, const Tree &actual);

// One operation; slot names one of a side's open descriptors.
struct FileOp {
    enum class Kind {
        create,
        open,
        openAppend,
        write,
        pwrite,
        read,
        truncate,
        truncatePath,
        rename,
        unlink,
        mkdir,
        rmdir,
        fsync,
        close,
        pause
    };
    Kind kind = Kind::pause;
    int slot = 0;
    QString path;
    QString to;
    qint64 offset = 0;
    qint64 length = 0;
    quint32 fill = 0; // seeds the bytes written

    bool usesSlot() const;
    bool opensSlot() const;
    QString text() const;
    static std::optional<FileOp> parse(const QString &text);
};

inline size_t qHash(FileOp::Kind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

// What a run draws from: every kind but those left out, and whether a folder may be renamed over
// an existing folder.
struct FileMix {
    QSet<FileOp::Kind> leftOut;
    bool folderOverFolder = true;

    // From a list of kinds by their names in FileOp::text, and "rename-over-folder", such as
    // "read,truncate".
    static FileMix leavingOut(const QString &names);
};

// Draws operations from a seed; paths come from what the local folder holds, so most of them
// meet an existing file or folder.
class FileOpSource {
public:
    static constexpr int slotCount = 4;

    FileOpSource(quint32 seed, FileMix mix);
    FileOp next(const Tree &held, const std::array<bool, slotCount> &open);

private:
    QString existing(const Tree &held, bool folders);
    QString anyPath(const Tree &held);

    QRandomGenerator m_random;
    FileMix m_mix;
};

// A folder the operations run on, with its open descriptors.
class FileSide {
public:
    explicit FileSide(QString root) : m_root(std::move(root)) { m_fds.fill(-1); }
    ~FileSide();
    FileSide(const FileSide &) = delete;
    FileSide &operator=(const FileSide &) = delete;

    // 0 or the errno of the call; read gives the bytes it read. A short write counts as EIO.
    int apply(const FileOp &op, QByteArray *read = nullptr);
    bool isOpen(int slot) const { return m_fds.at(slot) >= 0; }
    const QString &root() const { return m_root; }

private:
    QByteArray path(const QString &relative) const;

    QString m_root;
    std::array<int, FileOpSource::slotCount> m_fds;
};

// The bytes a write of op puts down.
QByteArray bytesOf(const FileOp &op);

} // namespace brisquel::test
