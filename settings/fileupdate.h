#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A settings file of this program holds a few hundred bytes; a file larger than this is not one,
// and is neither read nor rewritten.
constexpr qint64 maxSettingsFileSize = 1 << 20;

// The contents of the regular file at path (links followed), or nothing when there is none to
// read: the file is missing, cannot be read, is larger than maxSettingsFileSize, or is no regular
// file at all (a folder, a pipe, a socket, a device). Never waits for a writer or a device.
std::optional<QByteArray> readRegularFile(const QString& path);

// The text followed by as many line breaks as fill it up to size, so that a rewrite in place can
// write it over a longer old text in one call and cut the file only after that; a UTF-16 text
// (known by its byte-order mark) takes them as UTF-16 units.
QByteArray paddedWithLineBreaks(const QByteArray& text, qsizetype size);

// One change of a file that belongs to the user: the file is opened for reading and writing and
// read whole, then replaced whole by new contents, or left exactly as it was.
//
// The replacement keeps what makes the file the user's: a symbolic link stays a link and its
// target is changed; owner, group and mode stay; a file with several names (hard links) changes
// under all of them; its extended attributes and access control list go with it where the file
// system keeps them. Every step is checked; nothing counts as written before it is on the disk.
// Only a regular file is ever written: a pipe, a socket or a device at the path is refused, and so
// is a file whose mode gives its owner no write bit, whoever runs the program.
class FileUpdate
{
public:
    explicit FileUpdate(const QString& path);
    ~FileUpdate();
    FileUpdate(const FileUpdate&) = delete;
    FileUpdate& operator=(const FileUpdate&) = delete;

    // Whether a save may go ahead: the file is missing, or it was read whole and may be written.
    // False when it exists but cannot be opened for reading and writing, cannot be read, is no
    // regular file, is too large or is marked read-only: nothing may be written on the strength of
    // a read that failed, nor over a file the user has marked as not to be written.
    bool isUpdatable() const { return m_updatable; }
    bool exists() const { return m_exists; }
    const QByteArray& contents() const { return m_contents; }

    // Makes the file hold bytes; once for each object. False on any failure (errno or the last
    // error tells which); the file then holds what it held before.
    bool replace(const QByteArray& bytes);

private:
    enum class Outcome
    {
        Done,
        Failed,
        Refused
    };
    Outcome replaceByRename(const QByteArray& bytes);
    bool rewriteInPlace(const QByteArray& bytes);

    bool m_updatable = false;
    bool m_exists = false;
    bool m_severalNames = false;
    QByteArray m_contents;
#ifdef Q_OS_WIN
    QString m_target;
#else
    QByteArray m_target; // the file itself, links followed
    int m_fd = -1;       // open for reading and writing while the file exists
    unsigned m_uid = 0, m_gid = 0, m_mode = 0;
#endif
};
