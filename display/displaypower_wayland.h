#pragma once

#include "displaypowercontrol.h"

#include <QDBusConnection>
#include <QString>

// What a Wayland session offers for switching the display.
struct WaylandServices
{
    // The compositor advertises org_kde_kwin_dpms_manager (KWin, KDE Plasma).
    bool kwinDpms = false;
    // The compositor advertises zwlr_output_power_manager_v1 (sway and other wlroots compositors).
    bool wlrOutputPower = false;
    // org.gnome.Mutter.DisplayConfig is owned on the session bus (GNOME Shell).
    bool mutterDisplayConfig = false;
};

inline bool isWaylandPlatform(const QString& platformName)
{
    return platformName == u"wayland" || platformName == u"wayland-egl";
}

// The backend a session gets: "kde", "wlroots", "gnome" or "none". The compositor's own globals
// come first, since they belong to the compositor the program is shown on; Mutter offers neither
// and is asked on the session bus.
QString chooseWaylandBackend(const QString& platformName, const WaylandServices& services);

// Looks at the session (the compositor at waylandDisplay, WAYLAND_DISPLAY when empty, and
// sessionBus) and builds the backend chooseWaylandBackend() names; nullptr for "none". The program
// reaches it through the library vindrel-wayland.so (waylandmodule.h).
std::unique_ptr<DisplayPowerControl> createWaylandDisplayPower(const QString& platformName,
                                                               const QDBusConnection& sessionBus,
                                                               const QString& waylandDisplay = {});

// Mutter's power-save mode on the given bus, whether or not Mutter is there.
std::unique_ptr<DisplayPowerControl> createGnomeDisplayPower(const QDBusConnection& sessionBus);
// True when name is owned on bus.
bool busNameOwned(const QDBusConnection& bus, const QString& name);
