#include "monitorpower.h"

#ifndef _WIN32
#include "monitorpower_wayland.h"
#endif

std::unique_ptr<MonitorPower> createWindowsMonitorPower(std::function<quintptr()> windowHandle);
std::unique_ptr<MonitorPower> createX11MonitorPower(bool* hasDpms);

namespace {

// Where the system offers no display power request (offscreen, unknown platforms, a Wayland
// compositor without a known way to switch outputs).
class NoMonitorPower final : public MonitorPower
{
public:
    void setPower(int) override {}
    QString backend() const override { return QStringLiteral("none"); }
};

} // namespace

std::unique_ptr<MonitorPower> createMonitorPower(const QString& platformName,
                                                 std::function<quintptr()> windowHandle)
{
#ifdef _WIN32
    if (platformName == u"windows")
        return createWindowsMonitorPower(std::move(windowHandle));
#else
    Q_UNUSED(windowHandle);
    if (platformName == u"xcb") {
        bool hasDpms = false;
        auto x11 = createX11MonitorPower(&hasDpms);
        // An X11 client on a Wayland desktop (XWayland) finds no DPMS there: the compositor
        // switches the screens, so ask it.
        if (!hasDpms && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            if (auto wayland =
                    createWaylandMonitorPower(QStringLiteral("wayland"), QDBusConnection::sessionBus()))
                return wayland;
        }
        if (x11)
            return x11;
    }
    if (isWaylandPlatform(platformName)) {
        if (auto wayland = createWaylandMonitorPower(platformName, QDBusConnection::sessionBus()))
            return wayland;
    }
#endif
    return std::make_unique<NoMonitorPower>();
}
