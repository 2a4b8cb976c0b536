#include "fileupdate.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>

#include <windows.h>

namespace {

const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

HANDLE openExisting(const QString& path, DWORD access)
{
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
    return CreateFileW(wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes every byte at the handle's position; a short write is continued.
bool writeAll(HANDLE file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-writefile
        if (!WriteFile(file, data, DWORD(std::min<qint64>(left, 1 << 20)), &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool seek(HANDLE file, qint64 offset)
{
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
}

// Writes bytes from offset on, ends the file after them and flushes it to the disk. A text shorter
// than the file's size is written padded with line breaks and only then cut, so that the file never
// holds the text followed by the old one's tail.
bool rewrite(HANDLE file, const QByteArray& bytes, qint64 offset, qint64 size)
{
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-flushfilebuffers
    return seek(file, offset) && writeAll(file, paddedWithLineBreaks(bytes, size).mid(offset)) &&
           seek(file, bytes.size()) && SetEndOfFile(file) && FlushFileBuffers(file);
}

// Whether an open file is one that may hold settings: a file on a disk (no pipe, console or other
// device), no folder, and of a sane size.
bool isSettingsFile(HANDLE file)
{
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getfiletype
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileSizeEx(file, &size) &&
           size.QuadPart <= maxSettingsFileSize;
}

// Reads to the end, at most maxSettingsFileSize bytes.
bool readAll(HANDLE file, QByteArray& contents)
{
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-readfile
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return false;
        if (n == 0)
            return true;
        if (contents.size() + qint64(n) > maxSettingsFileSize) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            return false;
        }
        contents.append(buffer, qsizetype(n));
    }
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path)
{
    HANDLE file = openExisting(QDir::toNativeSeparators(path), GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    QByteArray contents;
    const bool read = isSettingsFile(file) && readAll(file, contents);
    CloseHandle(file);
    if (!read)
        return std::nullopt;
    return contents;
}

FileUpdate::FileUpdate(const QString& path) : m_target(QDir::toNativeSeparators(path))
{
    // Opened for writing too: a read-only file is refused before anything is done.
    HANDLE file = openExisting(m_target, GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        m_updatable = GetLastError() == ERROR_FILE_NOT_FOUND;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (isSettingsFile(file) && GetFileInformationByHandle(file, &info)) {
        m_exists = true;
        m_severalNames = info.nNumberOfLinks > 1;
        m_updatable = readAll(file, m_contents);
    }
    // Closed again: the replacement must not find the file open.
    CloseHandle(file);
}

FileUpdate::~FileUpdate() = default;

bool FileUpdate::replace(const QByteArray& bytes)
{
    if (!m_updatable)
        return false;
    // A new file put in the old one's place keeps the name holding either the old contents or the
    // new ones; ReplaceFileW keeps the old file's attributes and access rights. A file with several
    // names, or one in a folder that takes no new file, is rewritten in place.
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
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        name = m_target + u'.';
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? Outcome::Refused : Outcome::Failed;

    const bool written = writeAll(file, bytes) && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    const bool closed = CloseHandle(file);
    // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-replacefilew
    // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-movefileexw
    const bool placed = written && closed &&
                        (m_exists ? ReplaceFileW(wide(m_target), wide(name), nullptr,
                                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                  : MoveFileExW(wide(name), wide(m_target), MOVEFILE_WRITE_THROUGH));
    if (placed)
        return Outcome::Done;
    const DWORD error = written ? GetLastError() : writeError;
    const bool replaceFailed = m_exists && written && closed;
    // ReplaceFileW can fail after it has moved the old file away (ERROR_UNABLE_TO_MOVE_REPLACEMENT,
    // _2): then the new file is the only copy left, and it is put in the old one's place, or kept.
    if (replaceFailed && GetFileAttributesW(wide(m_target)) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (MoveFileExW(wide(name), wide(m_target), MOVEFILE_WRITE_THROUGH))
            return Outcome::Done;
        SetLastError(error);
        return Outcome::Failed;
    }
    DeleteFileW(wide(name));
    SetLastError(error);
    // The old file is still there as it was, but may not be deleted: another program holds it open
    // without allowing that (an editor, a backup), or the user may change it but not delete it. It
    // can still be written, as it was opened for writing at the start; it is rewritten in place.
    if (replaceFailed && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_UNABLE_TO_REMOVE_REPLACED))
        return Outcome::Refused;
    return Outcome::Failed;
}

bool FileUpdate::rewriteInPlace(const QByteArray& bytes)
{
    const QByteArray& old = m_contents;
    qsizetype first = 0;
    const qsizetype common = std::min(old.size(), bytes.size());
    while (first < common && old[first] == bytes[first])
        ++first;

    HANDLE file = openExisting(m_target, GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Whether the disk has room for a longer file is tried before a byte changes, so that a full
    // disk stops the save while the file is still whole; the end of the file is put back at once.
    bool ok = true;
    if (bytes.size() > old.size()) {
        ok = seek(file, bytes.size()) && SetEndOfFile(file);
        const DWORD error = GetLastError();
        if (!(seek(file, old.size()) && SetEndOfFile(file)) || !ok) {
            CloseHandle(file);
            SetLastError(error);
            return false;
        }
    }
    ok = rewrite(file, bytes, first, old.size());
    if (!ok) {
        const DWORD error = GetLastError();
        rewrite(file, old, first, old.size());
        SetLastError(error);
    }
    CloseHandle(file);
    return ok;
}
