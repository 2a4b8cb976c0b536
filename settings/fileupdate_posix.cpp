#include "fileupdate.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link that is followed further than this is a loop; open() then reports it.
constexpr int maxLinkHops = 40;

QByteArray readLink(const QByteArray& path)
{
    // https://man7.org/linux/man-pages/man2/readlink.2.html
    for (qsizetype size = 256; size <= 65536; size *= 4) {
        QByteArray target(size, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(size));
        if (n < 0)
            return {};
        if (n < size)
            return target.left(n);
    }
    return {};
}

// The file a path names, with its symbolic links followed even where the last one points at a
// file that does not exist yet: a save changes the link's target and leaves the link a link.
QByteArray followLinks(QByteArray path)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        const QByteArray target = readLink(path);
        if (target.isEmpty())
            return path;
        path = target.startsWith('/') ? target : path.left(path.lastIndexOf('/') + 1) + target;
    }
    return path;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// Writes every byte, at offset or (offset < 0) at the file position; a short write is continued,
// so that the failure that stopped it is the one reported.
bool writeAll(int fd, const QByteArray& bytes, qint64 offset = -1)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // https://man7.org/linux/man-pages/man2/write.2.html
        const ssize_t n =
            offset < 0 ? ::write(fd, data, size_t(left)) : ::pwrite(fd, data, size_t(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        left -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool syncAndClose(int fd)
{
    // https://man7.org/linux/man-pages/man2/fsync.2.html; close() too may report a failed write.
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        errno = error;
    return synced && closed;
}

// A rename is on the disk only once its folder is. A file system that cannot sync a folder says
// EINVAL; its renames are as safe as it makes them.
bool syncFolder(const QByteArray& file)
{
    const int fd = ::open(folderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

QByteArray nameBeside(const QByteArray& file)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = file + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// A new file beside the given one, named after it ("vindrel.ini.Ab3xYz").
int createBeside(const QByteArray& file, mode_t mode, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(file);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A new file in the folder of the given one that has no name yet, where the system offers such
// files and a way to name them later (through /proc); -1 with errno EOPNOTSUPP where not.
int createUnnamed(const QByteArray& file, mode_t mode)
{
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        // https://man7.org/linux/man-pages/man2/open.2.html (O_TMPFILE)
        const int fd = ::open(folderOf(file).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(mode);
#endif
    errno = EOPNOTSUPP;
    return -1;
}

// Gives an unnamed file a name beside the given one.
bool nameUnnamed(int fd, const QByteArray& file, QByteArray& name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(file);
        // https://man7.org/linux/man-pages/man2/linkat.2.html
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// A write beyond the file size limit sends SIGXFSZ, which would end the program; held back on
// this thread, it lets the write fail with EFBIG instead, and is then taken off again.
class SizeLimitSignalHeld
{
public:
    SizeLimitSignalHeld()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_before);
    }
    ~SizeLimitSignalHeld()
    {
        sigset_t pending;
        const int error = errno;
        if (!sigismember(&m_before, SIGXFSZ) && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
            const timespec now{};
            sigtimedwait(&m_set, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
        errno = error;
    }
    SizeLimitSignalHeld(const SizeLimitSignalHeld&) = delete;
    SizeLimitSignalHeld& operator=(const SizeLimitSignalHeld&) = delete;

private:
    sigset_t m_set;
    sigset_t m_before;
};

} // namespace

FileUpdate::FileUpdate(const QString& path) : m_target(followLinks(QFile::encodeName(path)))
{
    // Opened for writing too: a file the user may not write is refused before anything is done,
    // and one that may be written but not read (mode 0200) is never taken for an empty one.
    // https://man7.org/linux/man-pages/man2/open.2.html
    m_fd = ::open(m_target.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_readable = errno == ENOENT;
        return;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_exists = true;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    m_mode = st.st_mode & 07777;
    m_severalNames = st.st_nlink > 1;

    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0)
            break;
        m_contents.append(buffer, n);
    }
    m_readable = true;
}

FileUpdate::~FileUpdate()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileUpdate::replace(const QByteArray& bytes)
{
    if (!m_readable)
        return false;
    const SizeLimitSignalHeld held;
    // A new file renamed over the old one is the safe way: at every moment the name holds the old
    // contents or the new ones. It would split a file with several names from the others, though,
    // and where the folder takes no new file or the new one cannot be given the old one's owner,
    // it cannot be done at all; then the file is rewritten in place.
    if (!m_severalNames) {
        const Outcome outcome = replaceByRename(bytes);
        if (outcome != Outcome::Refused)
            return outcome == Outcome::Done;
        if (!m_exists)
            return false;
    }
    return rewriteInPlace(bytes);
}

FileUpdate::Outcome FileUpdate::replaceByRename(const QByteArray& bytes)
{
    // A new file takes the mode open() gives under the umask; a replacement starts private and
    // takes the old file's owner, group and mode before it gets its name. Where it can, the new
    // file gets a name only once it is whole, so a save killed half way leaves nothing behind.
    const mode_t mode = m_exists ? 0600 : 0666;
    QByteArray name;
    int fd = createUnnamed(m_target, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed && errno == EOPNOTSUPP)
        fd = createBeside(m_target, mode, name);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? Outcome::Refused : Outcome::Failed;
    const auto fail = [&](Outcome outcome) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
        errno = error;
        return outcome;
    };

    if (m_exists) {
        struct stat own;
        if (::fstat(fd, &own) != 0)
            return fail(Outcome::Failed);
        // https://man7.org/linux/man-pages/man2/fchown.2.html: only root may give a file away.
        if ((own.st_uid != m_uid || own.st_gid != m_gid) && ::fchown(fd, m_uid, m_gid) != 0)
            return fail(errno == EPERM ? Outcome::Refused : Outcome::Failed);
        // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchmod(fd, m_mode) != 0)
            return fail(Outcome::Failed);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail(Outcome::Failed);
    if (unnamed && !nameUnnamed(fd, m_target, name))
        return fail(Outcome::Failed);
    const int written = fd;
    fd = -1;
    if (::close(written) != 0)
        return fail(Outcome::Failed);
    // https://man7.org/linux/man-pages/man2/rename.2.html
    if (::rename(name.constData(), m_target.constData()) != 0)
        return fail(Outcome::Failed);
    return syncFolder(m_target) ? Outcome::Done : Outcome::Failed;
}

bool FileUpdate::rewriteInPlace(const QByteArray& bytes)
{
    const QByteArray& old = m_contents;
    qsizetype first = 0;
    const qsizetype common = std::min(old.size(), bytes.size());
    while (first < common && old[first] == bytes[first])
        ++first;

    // The room for a longer file is claimed before a byte changes, so that a full disk or the file
    // size limit stops the save while the file is still whole.
    if (bytes.size() > old.size()) {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            rlim_t(bytes.size()) > limit.rlim_cur) {
            errno = EFBIG;
            return false;
        }
#ifdef FALLOC_FL_KEEP_SIZE
        // https://man7.org/linux/man-pages/man2/fallocate.2.html
        if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, old.size(), bytes.size() - old.size()) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
#endif
    }

    // A copy of the old contents waits on the disk beside the file until the new ones are there,
    // so that not even a power cut in the middle of the write costs the settings. A folder that
    // takes no new file gets none.
    QByteArray copy;
    const int copyFd = createBeside(m_target, 0600, copy);
    if (copyFd < 0 && errno != EACCES && errno != EPERM)
        return false;
    if (copyFd >= 0) {
        const bool written = writeAll(copyFd, old);
        if (!syncAndClose(copyFd) || !written || !syncFolder(copy)) {
            const int error = errno;
            ::unlink(copy.constData());
            errno = error;
            return false;
        }
    }

    // Only the bytes from the first change on are written.
    bool ok = writeAll(m_fd, bytes.mid(first), first);
    if (ok && bytes.size() < old.size())
        ok = ::ftruncate(m_fd, bytes.size()) == 0;
    if (ok)
        ok = ::fsync(m_fd) == 0;
    bool whole = ok;
    if (!ok) {
        const int error = errno;
        whole =
            writeAll(m_fd, old.mid(first), first) && ::ftruncate(m_fd, old.size()) == 0 && ::fsync(m_fd) == 0;
        errno = error;
    }
    if (whole && !copy.isEmpty())
        ::unlink(copy.constData());
    return ok;
}
