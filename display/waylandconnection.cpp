#include "waylandconnection.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <wayland-client.h>

namespace {

// A compositor that answers within this time is alive; one that takes the connection and never
// answers (hung, or something else listening on the socket) must not stop the program.
constexpr int answerTimeoutMs = 5000;

// wl_display_roundtrip, given up after timeoutMs: true once the compositor has answered every
// request made so far, its events dispatched.
// https://wayland.freedesktop.org/docs/html/apb.html#Client-classwl__display (prepare_read)
bool roundTripWithin(wl_display* display, int timeoutMs)
{
    bool answered = false;
    static constexpr wl_callback_listener done = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* const sync = wl_display_sync(display);
    if (!sync)
        return false;
    wl_callback_add_listener(sync, &done, &answered);
    const QDeadlineTimer deadline(timeoutMs);
    bool ok = wl_display_flush(display) >= 0 || errno == EAGAIN;
    while (ok && !answered) {
        if (wl_display_prepare_read(display) != 0) {
            ok = wl_display_dispatch_pending(display) >= 0;
            continue;
        }
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            ok = ready < 0 && errno == EINTR && !deadline.hasExpired();
            continue;
        }
        ok = wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
    }
    wl_callback_destroy(sync);
    return ok && answered;
}

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(const QString& display)
{
    // https://wayland.freedesktop.org/docs/html/apb.html#Client-classwl__display
    const QByteArray name = display.toLocal8Bit();
    wl_display* connection = wl_display_connect(display.isEmpty() ? nullptr : name.constData());
    if (!connection)
        return nullptr;
    std::unique_ptr<WaylandConnection> self(new WaylandConnection(connection));
    // wl_registry: https://wayland.freedesktop.org/docs/html/apa.html
    static constexpr wl_registry_listener registryListener = {&global, &globalRemove};
    self->m_registry = wl_display_get_registry(connection);
    wl_registry_add_listener(self->m_registry, &registryListener, self.get());
    // One round trip, at start-up only: the compositor names its globals, which decide the
    // backend. The requests later never wait.
    if (!roundTripWithin(connection, answerTimeoutMs))
        return nullptr;
    self->m_notifier =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(connection), QSocketNotifier::Read);
    QObject::connect(self->m_notifier.get(), &QSocketNotifier::activated,
                     [raw = self.get()] { raw->readEvents(); });
    return self;
}

WaylandConnection::WaylandConnection(wl_display* display) : m_display(display)
{}

WaylandConnection::~WaylandConnection()
{
    m_notifier.reset();
    for (wl_output* output : m_outputs)
        wl_output_destroy(output);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

bool WaylandConnection::offers(const wl_interface& interface) const
{
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [&](const auto& global) { return global.first == interface.name; });
}

void* WaylandConnection::bind(const wl_interface& interface)
{
    // The last one named, should the compositor name the interface twice.
    uint32_t name = 0;
    for (const auto& global : m_globals) {
        if (global.first == interface.name)
            name = global.second;
    }
    void* bound = wl_registry_bind(m_registry, name, &interface, 1);
    wl_display_flush(m_display);
    return bound;
}

bool WaylandConnection::isUsable() const
{
    return wl_display_get_error(m_display) == 0;
}

void WaylandConnection::flush()
{
    wl_display_flush(m_display);
}

void WaylandConnection::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t /*version*/)
{
    auto* self = static_cast<WaylandConnection*>(data);
    if (qstrcmp(interface, wl_output_interface.name) == 0) {
        // Outputs come and go while the program runs; each is bound as it appears.
        self->m_outputs.push_back(
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
        self->m_outputNames.push_back(name);
    } else {
        self->m_globals.emplace_back(QByteArray(interface), name);
    }
}

void WaylandConnection::globalRemove(void* data, wl_registry* /*registry*/, uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    const auto it = std::find(self->m_outputNames.begin(), self->m_outputNames.end(), name);
    if (it == self->m_outputNames.end())
        return;
    const auto index = it - self->m_outputNames.begin();
    wl_output* const output = self->m_outputs[size_t(index)];
    if (self->m_outputRemoved)
        self->m_outputRemoved(output);
    wl_output_destroy(output);
    self->m_outputs.erase(self->m_outputs.begin() + index);
    self->m_outputNames.erase(it);
}

// Reads what the compositor sent (new or removed outputs, and the events it answers our requests
// with).
void WaylandConnection::readEvents()
{
    // https://wayland.freedesktop.org/docs/html/apb.html#Client-classwl__display_1a40039c1169b153269a3dc0796a54ddb0
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return lost();
    }
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        return lost();
    wl_display_flush(m_display);
}

// The compositor went away: stop watching the socket; the requests do nothing from now on.
void WaylandConnection::lost()
{
    m_notifier->setEnabled(false);
}
