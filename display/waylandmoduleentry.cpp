// The one entry of vindrel-wayland.so, the library of the Wayland backends (waylandmodule.h).
#include "displaypower_wayland.h"

// The backend for the session, owned by the caller from here on; nullptr where there is none.
extern "C" Q_DECL_EXPORT DisplayPowerControl*
vindrelCreateWaylandDisplayPower(const QString& platformName, const QDBusConnection& sessionBus)
{
    return createWaylandDisplayPower(platformName, sessionBus).release();
}
