// Display power on Wayland: the choice between the desktops, and the two compositor protocols that
// switch outputs (KWin's DPMS protocol and wlroots' output power management).
#include "displaypower_wayland.h"

#include <QSocketNotifier>

#include <cstring>
#include <vector>

#include <wayland-client.h>

#include "kde-dpms-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

namespace {

// One connection of our own to the compositor, so the requests never wait on Qt's.
class WaylandDisplayPower final : public DisplayPowerControl
{
public:
    enum class Protocol
    {
        None,
        KwinDpms,
        WlrOutputPower
    };

    static std::unique_ptr<WaylandDisplayPower> connect(const QString& display)
    {
        // https://wayland.freedesktop.org/docs/html/apb.html#Client-classwl__display
        const QByteArray name = display.toLocal8Bit();
        wl_display* connection = wl_display_connect(display.isEmpty() ? nullptr : name.constData());
        if (!connection)
            return nullptr;
        std::unique_ptr<WaylandDisplayPower> power(new WaylandDisplayPower(connection));
        power->m_registry = wl_display_get_registry(connection);
        wl_registry_add_listener(power->m_registry, &registryListener, power.get());
        // One round trip, at start-up only: the compositor names its globals, which decide the
        // backend. The requests later never wait.
        if (wl_display_roundtrip(connection) < 0)
            return nullptr;
        power->m_notifier =
            std::make_unique<QSocketNotifier>(wl_display_get_fd(connection), QSocketNotifier::Read);
        QObject::connect(power->m_notifier.get(), &QSocketNotifier::activated,
                         [raw = power.get()] { raw->readEvents(); });
        return power;
    }

    ~WaylandDisplayPower() override
    {
        m_notifier.reset();
        for (Output& output : m_outputs)
            destroy(output);
        if (m_kwinDpms)
            org_kde_kwin_dpms_manager_destroy(m_kwinDpms);
        if (m_wlrPower)
            zwlr_output_power_manager_v1_destroy(m_wlrPower);
        if (m_registry)
            wl_registry_destroy(m_registry);
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }

    bool offers(Protocol protocol) const
    {
        return protocol == Protocol::KwinDpms ? m_kwinDpmsName != 0 : m_wlrPowerName != 0;
    }

    void use(Protocol protocol)
    {
        m_protocol = protocol;
        if (protocol == Protocol::KwinDpms) {
            m_kwinDpms = static_cast<org_kde_kwin_dpms_manager*>(
                wl_registry_bind(m_registry, m_kwinDpmsName, &org_kde_kwin_dpms_manager_interface, 1));
        } else if (protocol == Protocol::WlrOutputPower) {
            m_wlrPower = static_cast<zwlr_output_power_manager_v1*>(
                wl_registry_bind(m_registry, m_wlrPowerName, &zwlr_output_power_manager_v1_interface, 1));
        }
        wl_display_flush(m_display);
    }

    void setPower(DisplayPower state) override
    {
        if (wl_display_get_error(m_display) != 0)
            return;
        // Every output gets a control of its own for this one request, released as soon as the
        // compositor has answered it (KWin: supported, mode, done; wlroots: mode or failed): the
        // mode is set when the compositor reads the request, the answer only tells whether it can
        // switch at all, and holding a control would keep other clients (an idle daemon) from
        // switching the output.
        for (Output& output : m_outputs) {
            releaseControl(output);
            if (m_kwinDpms) {
                // KWin knows all three states.
                uint32_t mode = ORG_KDE_KWIN_DPMS_MODE_ON;
                if (state == DisplayPower::Off)
                    mode = ORG_KDE_KWIN_DPMS_MODE_OFF;
                else if (state == DisplayPower::Standby)
                    mode = ORG_KDE_KWIN_DPMS_MODE_STANDBY;
                output.kwinControl = org_kde_kwin_dpms_manager_get(m_kwinDpms, output.proxy);
                org_kde_kwin_dpms_add_listener(output.kwinControl, &kwinListener, this);
                org_kde_kwin_dpms_set(output.kwinControl, mode);
            } else if (m_wlrPower) {
                // The protocol knows only on and off, so standby switches the output off.
                const uint32_t mode =
                    state == DisplayPower::On ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF;
                output.wlrControl = zwlr_output_power_manager_v1_get_output_power(m_wlrPower, output.proxy);
                zwlr_output_power_v1_add_listener(output.wlrControl, &wlrListener, this);
                zwlr_output_power_v1_set_mode(output.wlrControl, mode);
            }
        }
        // Hands the requests to the compositor without waiting for anything back.
        wl_display_flush(m_display);
    }

    QString backend() const override
    {
        switch (m_protocol) {
        case Protocol::KwinDpms: return QStringLiteral("kde");
        case Protocol::WlrOutputPower: return QStringLiteral("wlroots");
        case Protocol::None: break;
        }
        return QStringLiteral("none");
    }

private:
    struct Output
    {
        uint32_t name;
        wl_output* proxy;
        // The control of the last request, until the compositor has answered it.
        org_kde_kwin_dpms* kwinControl = nullptr;
        zwlr_output_power_v1* wlrControl = nullptr;
    };

    static void releaseControl(Output& output)
    {
        if (output.kwinControl)
            org_kde_kwin_dpms_release(output.kwinControl);
        if (output.wlrControl)
            zwlr_output_power_v1_destroy(output.wlrControl);
        output.kwinControl = nullptr;
        output.wlrControl = nullptr;
    }

    static void destroy(Output& output)
    {
        releaseControl(output);
        wl_output_destroy(output.proxy);
    }

    Output* outputOf(const void* control)
    {
        for (Output& output : m_outputs) {
            if (output.kwinControl == control || output.wlrControl == control)
                return &output;
        }
        return nullptr;
    }

    // org_kde_kwin_dpms: plasma-wayland-protocols, src/protocols/dpms.xml
    static void kwinSupported(void* data, org_kde_kwin_dpms* /*control*/, uint32_t supported)
    {
        if (!supported)
            static_cast<WaylandDisplayPower*>(data)->reportRefusal(
                QStringLiteral("KWin kann die Anzeige nicht schalten (org_kde_kwin_dpms: supported 0)"));
    }
    static void kwinMode(void*, org_kde_kwin_dpms*, uint32_t) {}
    static void kwinDone(void* data, org_kde_kwin_dpms* control)
    {
        if (Output* output = static_cast<WaylandDisplayPower*>(data)->outputOf(control))
            releaseControl(*output);
    }
    static constexpr org_kde_kwin_dpms_listener kwinListener = {&kwinSupported, &kwinMode, &kwinDone};

    // zwlr_output_power_v1: protocols/wlr-output-power-management-unstable-v1.xml
    static void wlrMode(void* data, zwlr_output_power_v1* control, uint32_t /*mode*/)
    {
        if (Output* output = static_cast<WaylandDisplayPower*>(data)->outputOf(control))
            releaseControl(*output);
    }
    static void wlrFailed(void* data, zwlr_output_power_v1* control)
    {
        auto* self = static_cast<WaylandDisplayPower*>(data);
        self->reportRefusal(
            QStringLiteral("der Compositor kann die Anzeige nicht schalten (zwlr_output_power_v1: failed)"));
        if (Output* output = self->outputOf(control))
            releaseControl(*output);
    }
    static constexpr zwlr_output_power_v1_listener wlrListener = {&wlrMode, &wlrFailed};

    explicit WaylandDisplayPower(wl_display* display) : m_display(display) {}

    // wl_registry: https://wayland.freedesktop.org/docs/html/apa.html
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t /*version*/)
    {
        auto* self = static_cast<WaylandDisplayPower*>(data);
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // Outputs come and go while the program runs; each is bound as it appears.
            auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            self->m_outputs.push_back({name, output, nullptr, nullptr});
        } else if (std::strcmp(interface, org_kde_kwin_dpms_manager_interface.name) == 0) {
            self->m_kwinDpmsName = name;
        } else if (std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
            self->m_wlrPowerName = name;
        }
    }

    static void globalRemove(void* data, wl_registry* /*registry*/, uint32_t name)
    {
        auto* self = static_cast<WaylandDisplayPower*>(data);
        for (auto it = self->m_outputs.begin(); it != self->m_outputs.end(); ++it) {
            if (it->name == name) {
                destroy(*it);
                self->m_outputs.erase(it);
                return;
            }
        }
    }

    static constexpr wl_registry_listener registryListener = {&global, &globalRemove};

    // Reads what the compositor sent (new or removed outputs, and the mode events it answers our
    // requests with) so its messages never pile up in the socket.
    void readEvents()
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
    void lost() { m_notifier->setEnabled(false); }

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    std::vector<Output> m_outputs;
    uint32_t m_kwinDpmsName = 0;
    uint32_t m_wlrPowerName = 0;
    Protocol m_protocol = Protocol::None;
    org_kde_kwin_dpms_manager* m_kwinDpms = nullptr;
    zwlr_output_power_manager_v1* m_wlrPower = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

bool isWaylandPlatform(const QString& platformName)
{
    return platformName == u"wayland" || platformName == u"wayland-egl";
}

QString chooseWaylandBackend(const QString& platformName, const WaylandServices& services)
{
    if (!isWaylandPlatform(platformName))
        return QStringLiteral("none");
    if (services.kwinDpms)
        return QStringLiteral("kde");
    if (services.wlrOutputPower)
        return QStringLiteral("wlroots");
    if (services.mutterDisplayConfig)
        return QStringLiteral("gnome");
    return QStringLiteral("none");
}

std::unique_ptr<DisplayPowerControl> createWaylandDisplayPower(const QString& platformName,
                                                               const QDBusConnection& sessionBus,
                                                               const QString& waylandDisplay)
{
    if (!isWaylandPlatform(platformName))
        return nullptr;
    using Protocol = WaylandDisplayPower::Protocol;
    WaylandServices services;
    std::unique_ptr<WaylandDisplayPower> compositor = WaylandDisplayPower::connect(waylandDisplay);
    if (compositor) {
        services.kwinDpms = compositor->offers(Protocol::KwinDpms);
        services.wlrOutputPower = compositor->offers(Protocol::WlrOutputPower);
    }
    // Asked only where the compositor offers nothing of its own.
    if (!services.kwinDpms && !services.wlrOutputPower)
        services.mutterDisplayConfig =
            busNameOwned(sessionBus, QStringLiteral("org.gnome.Mutter.DisplayConfig"));

    const QString backend = chooseWaylandBackend(platformName, services);
    if (backend == u"kde")
        compositor->use(Protocol::KwinDpms);
    else if (backend == u"wlroots")
        compositor->use(Protocol::WlrOutputPower);
    else if (backend == u"gnome")
        return createGnomeDisplayPower(sessionBus);
    else
        return nullptr;
    return compositor;
}
