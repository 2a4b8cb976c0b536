// Display power through the X server's DPMS extension.
#include "displaypower_x11.h"

#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace {

class X11DisplayPower final : public DisplayPowerControl
{
public:
    explicit X11DisplayPower(Display* display) : m_display(display)
    {
        // https://www.x.org/releases/current/doc/man/man3/DPMSQueryExtension.3.xhtml
        int eventBase = 0, errorBase = 0;
        m_hasDpms = DPMSQueryExtension(m_display, &eventBase, &errorBase) && DPMSCapable(m_display);
        // A key press or a touch brings the screen back without a request of ours; DPMS, enabled
        // only for the switch, then goes off again within a second. (DPMS tells no client of a
        // change of level before its version 1.2, which libXext cannot ask for: it is read.)
        m_wakeWatch.setInterval(1000);
        m_wakeWatch.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_wakeWatch, &QTimer::timeout, [this] {
            CARD16 level = 0;
            BOOL on = False;
            if (DPMSInfo(m_display, &level, &on) && on && level != DPMSModeOn)
                return;
            m_wakeWatch.stop();
            if (on)
                giveBack();
            else
                m_enabledForSwitch = false; // its user has switched it off himself meanwhile
            XFlush(m_display);
        });
    }

    ~X11DisplayPower() override
    {
        // The server's DPMS setting belongs to its user (a wall tablet set never to blank with
        // "xset -dpms"): whatever the program did to it goes back as it was, or the server's own
        // timeouts would blank that screen after we are gone.
        if (m_enabledForSwitch && enabled())
            giveBack();
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }

    void setPower(DisplayPower state) override
    {
        if (!m_hasDpms)
            return;
        CARD16 level = DPMSModeOn;
        if (state == DisplayPower::Off)
            level = DPMSModeOff;
        else if (state == DisplayPower::Standby)
            level = DPMSModeStandby;

        // A level is only honoured while DPMS is enabled (the server refuses it otherwise), and a
        // server may run with it switched off.
        // https://www.x.org/releases/current/doc/man/man3/DPMSForceLevel.3.xhtml
        // DPMS found enabled is its user's (a server set to blank, or "xset +dpms" since we gave it
        // back), unless we enabled it for a switch before and still owe it back.
        if (!enabled()) {
            DPMSEnable(m_display);
            m_enabledForSwitch = true;
        }
        DPMSForceLevel(m_display, level);
        // Back on, DPMS we enabled goes off again, so that the server's own timeouts do not start
        // blanking a screen that its user set to stay on.
        if (m_enabledForSwitch) {
            if (level == DPMSModeOn) {
                m_wakeWatch.stop();
                giveBack();
            } else {
                m_wakeWatch.start();
            }
        }
        XFlush(m_display);
    }

    QString backend() const override { return QStringLiteral("x11"); }
    QString description() const override
    {
        if (!m_hasDpms)
            return QStringLiteral("keine verfügbar (der X-Server bietet kein DPMS), die Anfragen bleiben "
                                  "ohne Wirkung");
        return DisplayPowerControl::description();
    }
    bool hasDpms() const { return m_hasDpms; }

private:
    // https://www.x.org/releases/current/doc/man/man3/DPMSInfo.3.xhtml
    bool enabled() const
    {
        CARD16 level = 0;
        BOOL on = False;
        if (!DPMSInfo(m_display, &level, &on))
            return false;
        return on;
    }

    // DPMS enabled for a switch goes off again, as its user had it.
    // https://www.x.org/releases/current/doc/man/man3/DPMSEnable.3.xhtml
    void giveBack()
    {
        DPMSDisable(m_display);
        m_enabledForSwitch = false;
    }

    Display* m_display;
    bool m_hasDpms = false;
    // DPMS is enabled only because a switch needed it, and goes off again once the screen is back.
    bool m_enabledForSwitch = false;
    // Runs while the screen is off or in standby by our request and DPMS is owed back to its user.
    QTimer m_wakeWatch;
};

} // namespace

std::unique_ptr<DisplayPowerControl> createX11DisplayPower(bool* hasDpms)
{
    // A connection of our own, so that the requests never wait on Qt's, to the server Qt's is to:
    // the one of Qt's -display option, else the one in DISPLAY.
    const char* name = nullptr;
    if (const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            if (Display* qtDisplay = x11->display())
                name = XDisplayString(qtDisplay);
    Display* display = XOpenDisplay(name);
    if (!display) {
        *hasDpms = false;
        return nullptr;
    }
    auto power = std::make_unique<X11DisplayPower>(display);
    *hasDpms = power->hasDpms();
    return power;
}
