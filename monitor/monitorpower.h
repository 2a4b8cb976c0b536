#pragma once

#include <QString>

#include <functional>
#include <memory>

// The display power states, passed unchanged to the system's request.
constexpr int MONITOR_ON = -1;
constexpr int MONITOR_OFF = 2;
constexpr int MONITOR_STANDBY = 1;

// Asks the system to switch the display. The request is fire and forget: no result is read, no
// failure is reported.
class MonitorPower
{
public:
    virtual ~MonitorPower() = default;
    virtual void setPower(int state) = 0;
    // Which way the requests go ("windows", "x11", "none", ...).
    virtual QString backend() const = 0;
};

// The backend for the session Qt runs on ("windows", "xcb", anything else does nothing).
// windowHandle gives the program's own top-level window, which the Windows request is sent to.
std::unique_ptr<MonitorPower> createMonitorPower(const QString& platformName,
                                                 std::function<quintptr()> windowHandle);
