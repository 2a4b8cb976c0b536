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
#include <sys/xattr.h>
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

// Opens a regular file without waiting: a pipe with no writer, a device or a socket is turned
// away before it is opened where the path says so already, and by the open descriptor where the
// path changed meanwhile. -1 with errno ENOENT for a missing file, EINVAL for one that is no
// regular file, EFBIG for one too large.
int openRegular(const QByteArray& path, int access, struct stat& st)
{
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // https://man7.org/linux/man-pages/man2/open.2.html: O_NONBLOCK keeps open() of a pipe or a
    // device from waiting; for a regular file it changes nothing.
    const int fd = ::open(path.constData(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_size > maxSettingsFileSize)
        error = EFBIG;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Reads to the end, at most maxSettingsFileSize bytes: a file that grows beyond them while it is
// read (or a file of the kernel's whose size says nothing) counts as too large.
bool readAll(int fd, QByteArray& contents)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (contents.size() + n > maxSettingsFileSize) {
            errno = EFBIG;
            return false;
        }
        contents.append(buffer, n);
    }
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
// EINVAL; its renames are as safe as it makes them. A folder the user may write and enter but not
// read cannot be opened to be synced at all; the rename in it has happened all the same, and the
// system puts it on the disk in its own time.
bool syncFolder(const QByteArray& file)
{
    const int fd = ::open(folderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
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

// Gives the new file the extended attributes of the old one, its access control list among them
// (system.posix_acl_access). A file system that keeps none, or an attribute the user may not set
// (trusted.*, security.*), costs that attribute and nothing else: the contents are what is saved.
// A new file takes the folder's default access control list, which the old one may not have had:
// that list goes again, and the old file's mode with it, so a save never gives anyone access.
void copyAttributes(int from, int to, mode_t mode)
{
    bool hadAcl = false;
    QByteArray names;
    // https://man7.org/linux/man-pages/man2/listxattr.2.html
    if (const ssize_t size = ::flistxattr(from, nullptr, 0); size > 0) {
        names.resize(size);
        names.truncate(std::max<ssize_t>(::flistxattr(from, names.data(), size_t(names.size())), 0));
    }
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        hadAcl = hadAcl || name == "system.posix_acl_access";
        // https://man7.org/linux/man-pages/man2/getxattr.2.html
        const ssize_t length = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t got = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            continue;
        // https://man7.org/linux/man-pages/man2/setxattr.2.html
        ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0);
    }
    // https://man7.org/linux/man-pages/man2/removexattr.2.html
    if (!hadAcl && ::fremovexattr(to, "system.posix_acl_access") == 0)
        ::fchmod(to, mode);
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

std::optional<QByteArray> readRegularFile(const QString& path)
{
    struct stat st;
    const int fd = openRegular(QFile::encodeName(path), O_RDONLY, st);
    if (fd < 0)
        return std::nullopt;
    QByteArray contents;
    const bool read = readAll(fd, contents);
    ::close(fd);
    if (!read)
        return std::nullopt;
    return contents;
}

FileUpdate::FileUpdate(const QString& path) : m_target(followLinks(QFile::encodeName(path)))
{
    // Opened for writing too: a file the user may not write is refused before anything is done,
    // and one that may be written but not read (mode 0200) is never taken for an empty one.
    struct stat st;
    m_fd = openRegular(m_target, O_RDWR, st);
    if (m_fd < 0) {
        m_updatable = errno == ENOENT;
        return;
    }
    // Root may write any file; a file whose owner may not write it is read-only all the same, as a
    // file with the read-only attribute is on Windows for an administrator too.
    if (!(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return;
    }
    // Back to ordinary waiting writes; O_NONBLOCK was only there for the open.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return;
    m_exists = true;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    m_mode = st.st_mode & 07777;
    m_severalNames = st.st_nlink > 1;
    m_updatable = readAll(m_fd, m_contents);
}

FileUpdate::~FileUpdate()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileUpdate::replace(const QByteArray& bytes)
{
    if (!m_updatable)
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
    if (!writeAll(fd, bytes))
        return fail(Outcome::Failed);
    // After the contents: a write takes file capabilities (security.capability) off again.
    if (m_exists)
        copyAttributes(m_fd, fd, m_mode);
    if (::fsync(fd) != 0)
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
    // The file is replaced now. A folder that cannot be opened for the sync does not undo that
    // (see syncFolder); one that was opened and failed to sync is a disk that failed.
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

    // Only the bytes from the first change on are written, in one call. A shorter text is first
    // padded with line breaks to the old length and only then cut, so that a kill in between
    // leaves the new text and blank lines, never the new text followed by the old one's tail.
    bool ok = writeAll(m_fd, paddedWithLineBreaks(bytes, old.size()).mid(first), first);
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
