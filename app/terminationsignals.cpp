#include "terminationsignals.h"

#ifndef _WIN32

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may touch only what is safe in a signal handler: a lock-free atomic and write(2).
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previous[std::size(kSignals)];
bool installed[std::size(kSignals)] = {};

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a byte that wakes the event loop: losing this one loses nothing.
    if (::write(writeEnd.load(), &number, 1) < 0) {
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Without the pipe the signals keep their default action and end the process at once.
    // https://man7.org/linux/man-pages/man2/pipe.2.html
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    // https://man7.org/linux/man-pages/man2/sigaction.2.html
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction old = {};
        if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        installed[i] = ::sigaction(kSignals[i], &action, &previous[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (installed[i])
            ::sigaction(kSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    writeEnd.store(-1);
    delete m_notifier;
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignals::readPipe()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    int last = 0;
    while ((count = ::read(m_pipe[0], numbers, sizeof numbers)) > 0)
        last = numbers[count - 1];
    if (last == 0)
        return;
    m_received = true;
    Q_EMIT terminationRequested(last);
}

#else

// A Windows GUI program gets no such signals: log-off and shutdown reach it as session messages,
// which Qt handles.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPipe()
{}

#endif
