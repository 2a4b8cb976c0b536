// Display power through the X server's DPMS extension.
#include "monitorpower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace {

class X11MonitorPower final : public MonitorPower
{
public:
    explicit X11MonitorPower(Display* display) : m_display(display)
    {
        // https://www.x.org/releases/current/doc/man/man3/DPMSQueryExtension.3.xhtml
        int eventBase = 0, errorBase = 0;
        m_hasDpms = DPMSQueryExtension(m_display, &eventBase, &errorBase) && DPMSCapable(m_display);
    }
    ~X11MonitorPower() override { XCloseDisplay(m_display); }

    void setPower(int state) override
    {
        if (!m_hasDpms)
            return;
        CARD16 level = DPMSModeOn;
        if (state == MONITOR_OFF)
            level = DPMSModeOff;
        else if (state == MONITOR_STANDBY)
            level = DPMSModeStandby;
        else if (state != MONITOR_ON)
            return;

        // A level is only honoured while DPMS is enabled; a server may run with it switched off.
        // https://www.x.org/releases/current/doc/man/man3/DPMSForceLevel.3.xhtml
        CARD16 current = 0;
        BOOL enabled = False;
        DPMSInfo(m_display, &current, &enabled);
        if (!enabled) {
            DPMSEnable(m_display);
            if (level != DPMSModeOn)
                m_enabledByUs = true;
        }
        DPMSForceLevel(m_display, level);
        // Back on, DPMS is switched off again where it was off before us, so that the server's own
        // timeouts do not start blanking a screen that its user set to stay on.
        if (level == DPMSModeOn && (m_enabledByUs || !enabled)) {
            DPMSDisable(m_display);
            m_enabledByUs = false;
        }
        XFlush(m_display);
    }

    QString backend() const override { return QStringLiteral("x11"); }
    bool hasDpms() const { return m_hasDpms; }

private:
    Display* m_display;
    bool m_hasDpms = false;
    bool m_enabledByUs = false;
};

} // namespace

std::unique_ptr<MonitorPower> createX11MonitorPower(bool* hasDpms)
{
    // A connection of our own, opened once: the requests never wait on Qt's connection.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *hasDpms = false;
        return nullptr;
    }
    auto power = std::make_unique<X11MonitorPower>(display);
    *hasDpms = power->hasDpms();
    return power;
}
