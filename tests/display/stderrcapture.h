#pragma once
// Catches what the code under test writes to standard error (the display power lines), in the test's
// own process: fd 2 goes to a temporary file for the capture's lifetime.
#include <QByteArray>
#include <QByteArrayList>

#include <cstdio>

#include <unistd.h>

class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        if (m_file && m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_file)
            std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far that begin with prefix.
    QByteArrayList lines(const QByteArray& prefix = "Bildschirmsteuerung:") const
    {
        std::fflush(stderr);
        QByteArray text;
        if (m_file) {
            char buffer[4096];
            ssize_t n = 0;
            off_t at = 0;
            while ((n = ::pread(::fileno(m_file), buffer, sizeof buffer, at)) > 0) {
                text.append(buffer, n);
                at += n;
            }
        }
        QByteArrayList found;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
