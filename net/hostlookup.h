#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "udpsocket.h"

class QObject;

// Looks a host name up with the system's resolver on a worker thread of its own, so that a slow
// or unreachable name server never holds up the caller, and hands the answer to the thread of a
// context object through its event loop. Destroying the lookup while the resolver still works
// drops the answer unseen; the worker then ends on its own. The lookup must not outlive its
// context (make it a member of the context).
class HostLookup
{
public:
    // error: 0 or a Windows Sockets number, as lookUpHost() gives it.
    using Done = std::function<void(int error, std::vector<IpAddress> addresses)>;

    explicit HostLookup(QObject* context);
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts a lookup of host (both families unless ipv4Only); done runs later on the context's
    // thread. Nothing is started, and false returned, while an earlier lookup is under way.
    bool start(const std::string& host, bool ipv4Only, Done done);
    bool busy() const;

private:
    struct Pending;
    QObject* m_context;
    std::shared_ptr<Pending> m_pending;
};
