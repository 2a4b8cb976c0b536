#include "hostlookup.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// What the worker and the context's thread share. The context is cleared under the lock when the
// lookup is abandoned, so the worker never posts to an object that is being destroyed.
struct HostLookup::Pending
{
    std::mutex mutex;
    QObject* context = nullptr;
    Done done;
};

HostLookup::HostLookup(QObject* context) : m_context(context)
{}

HostLookup::~HostLookup()
{
    if (m_pending) {
        const std::lock_guard lock(m_pending->mutex);
        m_pending->context = nullptr;
        m_pending->done = nullptr;
    }
}

bool HostLookup::busy() const
{
    if (!m_pending)
        return false;
    const std::lock_guard lock(m_pending->mutex);
    return m_pending->context != nullptr;
}

bool HostLookup::start(const std::string& host, bool ipv4Only, Done done)
{
    if (busy())
        return false;
    auto pending = std::make_shared<Pending>();
    pending->context = m_context;
    pending->done = std::move(done);
    m_pending = pending;

    // Detached: getaddrinfo cannot be interrupted, and the program must be able to end while a
    // name server keeps it waiting.
    try {
        std::thread([pending, host, ipv4Only] {
            std::vector<IpAddress> addresses;
            const int error = lookUpHost(host, ipv4Only, &addresses);
            const std::lock_guard lock(pending->mutex);
            if (!pending->context)
                return;
            QMetaObject::invokeMethod(
                pending->context,
                [pending, error, addresses = std::move(addresses)]() mutable {
                    Done done;
                    {
                        const std::lock_guard lock(pending->mutex);
                        if (!pending->context)
                            return;
                        pending->context = nullptr;
                        done = std::move(pending->done);
                    }
                    if (done)
                        done(error, std::move(addresses));
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: nothing is under way, and the caller tries again later.
        pending->context = nullptr;
        return false;
    }
    return true;
}
