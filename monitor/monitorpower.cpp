#include "monitorpower.h"

std::unique_ptr<MonitorPower> createWindowsMonitorPower(std::function<quintptr()> windowHandle);
std::unique_ptr<MonitorPower> createX11MonitorPower();

namespace {

// Where the system offers no display power request (Wayland, offscreen, unknown platforms).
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
        if (auto x11 = createX11MonitorPower())
            return x11;
    }
#endif
    return std::make_unique<NoMonitorPower>();
}
