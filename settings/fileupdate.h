#pragma once

#include <QByteArray>
#include <QString>

// One change of a file that belongs to the user: the file is opened for reading and writing and
// read whole, then replaced whole by new contents, or left exactly as it was.
//
// The replacement keeps what makes the file the user's: a symbolic link stays a link and its
// target is changed; owner, group and mode stay; a file with several names (hard links) changes
// under all of them. Every step is checked; nothing counts as written before it is on the disk.
class FileUpdate
{
public:
    explicit FileUpdate(const QString& path);
    ~FileUpdate();
    FileUpdate(const FileUpdate&) = delete;
    FileUpdate& operator=(const FileUpdate&) = delete;

    // False when the file exists but cannot be opened for reading and writing, or cannot be read:
    // nothing may be written on the strength of a read that failed.
    bool isReadable() const { return m_readable; }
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

    bool m_readable = false;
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
