#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "displaypower.h"

// Asks the system to switch the display. The request is fire and forget: nothing waits for a
// result and the window shows none. What the system answers is told on standard error only.
class DisplayPowerControl
{
public:
    virtual ~DisplayPowerControl() = default;
    virtual void setPower(DisplayPower state) = 0;
    // Which way the requests go ("windows", "x11", "gnome", "kde", "wlroots", "none", ...).
    virtual QString backend() const = 0;
    // The same for the user, in the line written at start ("GNOME (Mutter, ...)").
    virtual QString description() const;

protected:
    // Writes one line to standard error that the system cannot switch the display, the first time
    // it says so: a desktop that refuses refuses every request, and the log must not fill up.
    void reportRefusal(const QString& reason);
    // Standard error is the one place the program tells what its display requests do: one line,
    // "Bildschirmsteuerung: " and the text.
    static void printStatusLine(const QString& line);

private:
    bool m_refusalReported = false;
};

// The backend for the session Qt runs on ("windows", "xcb", "wayland", anything else does
// nothing). windowHandle gives the program's own top-level window, which the Windows request is
// sent to.
//
// Nothing is opened here: the backend is chosen and connected (a connection of its own to the X
// server, the compositor or the session bus) only once the first window has been painted, or at
// the first request if that comes earlier, so that the window is not kept waiting. At that moment
// one line on standard error names the choice.
std::unique_ptr<DisplayPowerControl> createDisplayPowerControl(const QString& platformName,
                                                               std::function<quintptr()> windowHandle);
