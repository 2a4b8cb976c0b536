// Display power on Wayland: the choice between the desktops. KWin and wlroots compositors are
// asked over a connection of our own (displaypower_kde.cpp, displaypower_wlroots.cpp), GNOME over
// the session bus (displaypower_gnome.cpp).
#include "displaypower_wayland.h"

#include <wayland-client.h>

#include "kde-dpms-client-protocol.h"
#include "waylandconnection.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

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
    WaylandServices services;
    std::unique_ptr<WaylandConnection> compositor = WaylandConnection::open(waylandDisplay);
    if (compositor) {
        services.kwinDpms = compositor->offers(org_kde_kwin_dpms_manager_interface);
        services.wlrOutputPower = compositor->offers(zwlr_output_power_manager_v1_interface);
    }
    // Asked only where the compositor offers nothing of its own.
    if (!services.kwinDpms && !services.wlrOutputPower)
        services.mutterDisplayConfig =
            busNameOwned(sessionBus, QStringLiteral("org.gnome.Mutter.DisplayConfig"));

    const QString backend = chooseWaylandBackend(platformName, services);
    if (backend == u"kde")
        return createKdeDisplayPower(std::move(compositor));
    if (backend == u"wlroots")
        return createWlrootsDisplayPower(std::move(compositor));
    if (backend == u"gnome")
        return createGnomeDisplayPower(sessionBus);
    return nullptr;
}
