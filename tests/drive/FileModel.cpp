/*
 * Generates, replays and checks random sequences of file operations run against a folder.
 * FileOpSource draws FileOp values by weight from a seeded generator. It picks paths from a Tree,
 * which maps each relative path to its bytes or to nullopt for a folder, and picks slots according
 * to which descriptors are open. FileOp converts to and from one line of text, so a drawn run can
 * be written down and parsed back. FileSide applies each op with POSIX calls under its root, keeps
 * one descriptor per slot and returns 0 or an errno value. snapshot reads a folder into a Tree,
 * and firstDifference reports the first mismatch between two trees.
 */
#include "tests/drive/FileModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisquel::test {

namespace {

using Kind = FileOp::Kind;

// This table is the only map between kinds and their names and serves both printing and parsing. A
// kind absent from it prints as '?' and cannot be parsed back.
const QList<std::pair<Kind, const char *>> &kindNames()
{
    static const QList<std::pair<Kind, const char *>> names = {{Kind::create, "create"},
                                                               {Kind::open, "open"},
                                                               {Kind::openAppend, "open-append"},
                                                               {Kind::write, "write"},
                                                               {Kind::pwrite, "pwrite"},
                                                               {Kind::read, "read"},
                                                               {Kind::truncate, "truncate"},
                                                               {Kind::truncatePath, "truncate-path"},
                                                               {Kind::rename, "rename"},
                                                               {Kind::unlink, "unlink"},
                                                               {Kind::mkdir, "mkdir"},
                                                               {Kind::rmdir, "rmdir"},
                                                               {Kind::fsync, "fsync"},
                                                               {Kind::close, "close"},
                                                               {Kind::pause, "pause"}};
    return names;
}

const char *nameOf(Kind kind)
{
    for (const auto &[known, name] : kindNames()) {
        if (known == kind)
            return name;
    }
    return "?";
}

// Matching is exact and case-sensitive; an unknown name gives nullopt, which parse returns as
// failure and leavingOut treats as fatal.
std::optional<Kind> kindNamed(const QString &name)
{
    for (const auto &[kind, known] : kindNames()) {
        if (name == QLatin1String(known))
            return kind;
    }
    return std::nullopt;
}

// How often each kind is drawn: mostly writes and renames, where a drive has the most to get right.
const QList<std::pair<Kind, int>> &weights()
{
    // The weights add up to 99. next() draws from the sum of the kinds not left out, so leaving
    // one out raises the share of all the others.
    static const QList<std::pair<Kind, int>> all = {
        {Kind::create, 16}, {Kind::open, 5},     {Kind::openAppend, 3},   {Kind::write, 8},   {Kind::pwrite, 12},
        {Kind::read, 6},    {Kind::truncate, 4}, {Kind::truncatePath, 3}, {Kind::rename, 14}, {Kind::unlink, 4},
        {Kind::mkdir, 6},   {Kind::rmdir, 3},    {Kind::fsync, 3},        {Kind::close, 10},  {Kind::pause, 2}};
    return all;
}

// Few names, so that operations keep meeting each other's files.
const QStringList names = {"a", "b", "c", "d", "e"};
// anyPath only uses as parents folders with fewer than deepest - 1 slashes. With 2 that means
// top-level folders only, so a generated path is at most 'a/b'.
constexpr int deepest = 2; // folders inside folders

} // namespace

// Keys are paths relative to root. Folders map to nullopt and files to their full contents, and
// the map orders keys for comparison.
Tree snapshot(const QString &root)
{
    Tree tree;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // root.size() + 1 skips the root and the separator after it, so root is expected without a
        // trailing slash.
        const QString relative = path.mid(root.size() + 1);
        if (entries.fileInfo().isDir()) {
            tree.insert(relative, std::nullopt);
            continue;
        }
        QFile file(path);
        // A file that cannot be opened is still recorded, with a marker text as its contents, so
        // it shows up as a difference instead of vanishing.
        tree.insert(relative,
                    file.open(QIODevice::ReadOnly) ? file.readAll()
                                                   : "<cannot be read: " + file.errorString().toUtf8() + '>');
    }
    return tree;
}

// Returns an empty string when the trees match. Expected entries are checked in key order for
// being missing, then for kind or size, then for content. Only after that are entries found only
// in actual reported.
QString firstDifference(const Tree &expected, const Tree &actual)
{
    auto describe = [](const std::optional<QByteArray> &entry) {
        return entry ? QStringLiteral("a file of %1 bytes").arg(entry->size()) : QStringLiteral("a folder");
    };
    for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry) {
        const auto found = actual.constFind(entry.key());
        if (found == actual.cend())
            return QStringLiteral("%1 is missing (expected %2)").arg(entry.key(), describe(entry.value()));
        if (entry.value().has_value() != found.value().has_value()
            || (entry.value() && entry.value()->size() != found.value()->size()))
            return QStringLiteral("%1 is %2, expected %3")
                .arg(entry.key(), describe(found.value()), describe(entry.value()));
        if (entry.value() && *entry.value() != *found.value()) {
            qsizetype at = 0;
            // The loop needs no bound: the sizes are equal here and the contents differ, so a
            // differing byte exists before the end.
            while (entry.value()->at(at) == found.value()->at(at))
                ++at;
            return QStringLiteral("%1 differs from byte %2 on").arg(entry.key()).arg(at);
        }
    }
    for (auto entry = actual.cbegin(); entry != actual.cend(); ++entry) {
        if (!expected.contains(entry.key()))
            return QStringLiteral("%1 is there (%2) but should not be").arg(entry.key(), describe(entry.value()));
    }
    return {};
}

// These kinds act on the descriptor already in slot; FileSide::apply answers EBADF if the slot is
// closed.
bool FileOp::usesSlot() const
{
    return kind == Kind::write || kind == Kind::pwrite || kind == Kind::read || kind == Kind::truncate
        || kind == Kind::fsync || kind == Kind::close;
}

// These kinds put a new descriptor into slot; FileSide::apply answers EMFILE if the slot is
// already open.
bool FileOp::opensSlot() const
{
    return kind == Kind::create || kind == Kind::open || kind == Kind::openAppend;
}

// Writes the kind name, then only the fields that kind uses: s slot, @ offset, + length, # fill,
// and '/' before path and target. For example, a pwrite reads 'pwrite s1 @4096 +512 #7 /a/b'.
QString FileOp::text() const
{
    QStringList parts{QLatin1String(nameOf(kind))};
    if (usesSlot() || opensSlot())
        parts << QStringLiteral("s%1").arg(slot);
    if (kind == Kind::pwrite || kind == Kind::read)
        parts << QStringLiteral("@%1").arg(offset);
    if (kind == Kind::write || kind == Kind::pwrite || kind == Kind::read || kind == Kind::truncate
        || kind == Kind::truncatePath || kind == Kind::pause)
        parts << QStringLiteral("+%1").arg(length);
    if (kind == Kind::write || kind == Kind::pwrite)
        parts << QStringLiteral("#%1").arg(fill);
    if (!path.isEmpty())
        parts << '/' + path;
    if (!to.isEmpty())
        parts << '/' + to;
    return parts.join(' ');
}

// Reverses text(): each part's first character picks the field and the rest is its value. The
// first '/' part fills path and the second fills to. An unknown kind, an unknown prefix or a slot
// outside 0 to slotCount - 1 gives nullopt, and a number that does not parse becomes 0.
std::optional<FileOp> FileOp::parse(const QString &text)
{
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    const std::optional<Kind> kind = kindNamed(parts.first());
    if (!kind)
        return std::nullopt;
    FileOp op;
    op.kind = *kind;
    for (const QString &part : parts.mid(1)) {
        const QString value = part.mid(1);
        switch (part.at(0).toLatin1()) {
        case 's':
            op.slot = value.toInt();
            break;
        case '@':
            op.offset = value.toLongLong();
            break;
        case '+':
            op.length = value.toLongLong();
            break;
        case '#':
            op.fill = value.toUInt();
            break;
        case '/':
            (op.path.isEmpty() ? op.path : op.to) = value;
            break;
        default:
            return std::nullopt;
        }
    }
    if (op.slot < 0 || op.slot >= FileOpSource::slotCount)
        return std::nullopt;
    return op;
}

// Takes a comma-separated list of kind names to leave out. The extra name rename-over-folder
// instead forbids renaming a folder onto a folder, and any unknown name stops the program through
// qFatal.
FileMix FileMix::leavingOut(const QString &names)
{
    FileMix mix;
    for (const QString &name : names.split(',', Qt::SkipEmptyParts)) {
        if (name.trimmed() == QLatin1String("rename-over-folder")) {
            mix.folderOverFolder = false;
            continue;
        }
        const std::optional<Kind> kind = kindNamed(name.trimmed());
        if (!kind)
            qFatal("no operation is called %s", qPrintable(name));
        mix.leftOut.insert(*kind);
    }
    return mix;
}

FileOpSource::FileOpSource(quint32 seed, FileMix mix) : m_random(seed), m_mix(std::move(mix))
{
}

// Picks a random held folder when folders is true, otherwise a random held file. If none of that
// kind exists, it falls back to anyPath, whose result may not exist yet.
QString FileOpSource::existing(const Tree &held, bool folders)
{
    QStringList found;
    for (auto entry = held.cbegin(); entry != held.cend(); ++entry) {
        if (entry.value().has_value() != folders)
            found << entry.key();
    }
    if (found.isEmpty())
        return anyPath(held);
    return found.at(m_random.bounded(found.size()));
}

// The empty string stands for the root, so a name can always land at the top level. Names come
// from only five, so new paths often meet held ones.
QString FileOpSource::anyPath(const Tree &held)
{
    QStringList folders{QString()};
    for (auto entry = held.cbegin(); entry != held.cend(); ++entry) {
        if (!entry.value() && entry.key().count('/') < deepest - 1)
            folders << entry.key();
    }
    const QString folder = folders.at(m_random.bounded(folders.size()));
    const QString name = names.at(m_random.bounded(names.size()));
    return folder.isEmpty() ? name : folder + '/' + name;
}

// A draw that needs an open slot when none is open, or a free slot when all are open, is discarded
// and drawn again; any kind without a slot ends the loop at once. Paths then follow the usual
// choice 8 times in 10 and the unusual one otherwise, so creates sometimes hit existing files and
// unlinks sometimes hit folders.
FileOp FileOpSource::next(const Tree &held, const std::array<bool, slotCount> &open)
{
    QList<int> openSlots;
    QList<int> freeSlots;
    for (int slot = 0; slot < slotCount; ++slot)
        (open.at(slot) ? openSlots : freeSlots) << slot;
    int total = 0;
    for (const auto &[kind, weight] : weights())
        total += m_mix.leftOut.contains(kind) ? 0 : weight;

    FileOp op;
    for (;;) {
        // Subtracts each weight until drawn falls inside one. With nothing left out, drawn 20
        // passes create (16) and lands in open, since 20 - 16 = 4 < 5.
        int drawn = m_random.bounded(total);
        for (const auto &[kind, weight] : weights()) {
            if (m_mix.leftOut.contains(kind))
                continue;
            if (drawn < weight) {
                op.kind = kind;
                break;
            }
            drawn -= weight;
        }
        if (op.usesSlot() && !openSlots.isEmpty()) {
            op.slot = openSlots.at(m_random.bounded(openSlots.size()));
            break;
        }
        if (op.opensSlot() && !freeSlots.isEmpty()) {
            op.slot = freeSlots.at(m_random.bounded(freeSlots.size()));
            break;
        }
        if (!op.usesSlot() && !op.opensSlot())
            break;
    }

    // Now and then a write of a few MiB, which takes its upload long enough to be overtaken.
    const qint64 length = m_random.bounded(20) == 0 ? m_random.bounded(1, 3 * 1024 * 1024) : m_random.bounded(1, 16384);
    // True 8 times in 10; decides which of the two path choices each kind makes below.
    const bool mostly = m_random.bounded(10) < 8;
    switch (op.kind) {
    case Kind::create:
        op.path = mostly ? anyPath(held) : existing(held, false);
        break;
    case Kind::open:
    case Kind::openAppend:
    case Kind::truncatePath:
        op.path = mostly ? existing(held, false) : anyPath(held);
        break;
    case Kind::unlink:
        op.path = existing(held, !mostly);
        break;
    case Kind::rmdir:
        op.path = existing(held, mostly);
        break;
    case Kind::mkdir:
        op.path = anyPath(held);
        break;
    case Kind::rename: {
        // The source is a folder about one time in three, when held has any folder.
        op.path = existing(held, m_random.bounded(3) == 0);
        auto isFolder = [&held](const QString &path) { return held.contains(path) && !held.value(path); };
        // Without folderOverFolder, up to 20 tries look for a pair that is not folder onto folder.
        // If every try fails, to equals path, which turns the op into a rename onto itself.
        for (int tries = 0; tries < 20; ++tries) {
            op.to = mostly ? anyPath(held) : existing(held, m_random.bounded(3) == 0);
            if (m_mix.folderOverFolder || !isFolder(op.path) || !isFolder(op.to))
                break;
            op.to = op.path; // the same name, unless a later try finds another
        }
        break;
    }
    default:
        break;
    }
    switch (op.kind) {
    case Kind::write:
    case Kind::pwrite:
        op.length = length;
        // fill is the seed that bytesOf expands, so the op's text alone reproduces the bytes
        // written.
        op.offset = m_random.bounded(65536);
        op.fill = m_random.generate();
        break;
    case Kind::read:
        op.offset = m_random.bounded(65536);
        op.length = m_random.bounded(1, 65536);
        break;
    case Kind::truncate:
    case Kind::truncatePath:
        // Lengths run from 0 to 79999, so a truncate can empty a file.
        op.length = m_random.bounded(80000);
        break;
    case Kind::pause:
        // A pause only carries a length of 50 to 799; FileSide::apply does nothing for it.
        op.length = m_random.bounded(50, 800);
        break;
    default:
        break;
    }
    return op;
}

// Sizes the buffer in whole 32-bit words for the generator and trims it afterwards, so the same
// fill and length always give the same bytes. For example, length 5 generates 8 bytes and keeps 5.
QByteArray bytesOf(const FileOp &op)
{
    QByteArray bytes((op.length + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator(op.fill).generate(reinterpret_cast<quint32 *>(bytes.data()),
                                       reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    bytes.truncate(op.length);
    return bytes;
}

// Closes each descriptor still held in a slot; a closed slot holds a negative value.
FileSide::~FileSide()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

QByteArray FileSide::path(const QString &relative) const
{
    return QFile::encodeName(m_root + '/' + relative);
}

// Returns 0 on success or an errno value. Slot state is checked before any system call, so misuse
// of a slot gives EBADF or EMFILE without touching the file system. A short write is reported as
// EIO, while a short read counts as success and hands back only the bytes read.
int FileSide::apply(const FileOp &op, QByteArray *read)
{
    int &fd = m_fds.at(op.slot);
    if (op.usesSlot() && fd < 0)
        return EBADF;
    if (op.opensSlot() && fd >= 0)
        return EMFILE;
    auto result = [](bool done) { return done ? 0 : errno; };
    auto written = [](ssize_t count, qint64 wanted) { return count < 0 ? errno : count == wanted ? 0 : EIO; };
    switch (op.kind) {
    case Kind::create:
    case Kind::open:
    case Kind::openAppend: {
        const int flags = op.kind == Kind::create ? O_RDWR | O_CREAT | O_TRUNC
            : op.kind == Kind::open               ? O_RDWR
                                                  : O_RDWR | O_APPEND;
        // Mode 0644 matters only when create makes the file; O_CLOEXEC keeps the descriptor out of
        // any child process.
        fd = ::open(path(op.path).constData(), flags | O_CLOEXEC, 0644);
        return result(fd >= 0);
    }
    case Kind::write: {
        const QByteArray bytes = bytesOf(op);
        return written(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    }
    case Kind::pwrite: {
        const QByteArray bytes = bytesOf(op);
        return written(::pwrite(fd, bytes.constData(), bytes.size(), op.offset), bytes.size());
    }
    case Kind::read: {
        QByteArray bytes(op.length, Qt::Uninitialized);
        const ssize_t count = ::pread(fd, bytes.data(), bytes.size(), op.offset);
        if (count < 0)
            return errno;
        if (read)
            *read = bytes.left(count);
        return 0;
    }
    case Kind::truncate:
        return result(::ftruncate(fd, op.length) == 0);
    case Kind::truncatePath:
        return result(::truncate(path(op.path).constData(), op.length) == 0);
    case Kind::rename:
        return result(::rename(path(op.path).constData(), path(op.to).constData()) == 0);
    case Kind::unlink:
        return result(::unlink(path(op.path).constData()) == 0);
    case Kind::mkdir:
        return result(::mkdir(path(op.path).constData(), 0755) == 0);
    case Kind::rmdir:
        return result(::rmdir(path(op.path).constData()) == 0);
    case Kind::fsync:
        return result(::fsync(fd) == 0);
    case Kind::close: {
        const int closed = ::close(fd);
        // The slot is marked free whatever close returned, so the next open can use it.
        fd = -1;
        return result(closed == 0);
    }
    case Kind::pause:
        return 0;
    }
    // Reached only for a kind value outside the cases listed above.
    return EINVAL;
}

} // namespace brisquel::test
