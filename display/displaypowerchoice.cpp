#include "displaypowercontrol.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#ifdef _WIN32
#include "displaypower_win.h"
#else
#include "displaypower_wayland.h"
#include "displaypower_x11.h"
#include "waylandmodule.h"
#endif

namespace {

// Where the system offers no display power request (offscreen, unknown platforms, a Wayland
// compositor without a known way to switch outputs).
class NoDisplayPower final : public DisplayPowerControl
{
public:
    explicit NoDisplayPower(const QString& why) : m_why(why) {}
    void setPower(DisplayPower) override {}
    QString backend() const override { return QStringLiteral("none"); }
    QString description() const override
    {
        return QStringLiteral("keine verfügbar (%1), die Anfragen bleiben ohne Wirkung").arg(m_why);
    }

private:
    QString m_why;
};

std::unique_ptr<DisplayPowerControl> chooseDisplayPower(const QString& platformName,
                                                        std::function<quintptr()> windowHandle)
{
#ifdef _WIN32
    if (platformName == u"windows")
        return createWindowsDisplayPower(std::move(windowHandle));
#else
    Q_UNUSED(windowHandle);
    if (platformName == u"xcb") {
        bool hasDpms = false;
        auto x11 = createX11DisplayPower(&hasDpms);
        // An X11 client on a Wayland desktop (XWayland) finds no DPMS there: the compositor
        // switches the screens, so ask it.
        if (!hasDpms && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            QString whyNot;
            if (auto wayland =
                    loadWaylandDisplayPower(QStringLiteral("wayland"), QDBusConnection::sessionBus(), whyNot))
                return wayland;
            // The compositor would have been asked: the user learns why it was not.
            if (!whyNot.isEmpty())
                return std::make_unique<NoDisplayPower>(whyNot);
        }
        if (x11)
            return x11;
        return std::make_unique<NoDisplayPower>(QStringLiteral("kein X-Server erreichbar"));
    }
    if (isWaylandPlatform(platformName)) {
        QString whyNot;
        if (auto wayland = loadWaylandDisplayPower(platformName, QDBusConnection::sessionBus(), whyNot))
            return wayland;
        if (!whyNot.isEmpty())
            return std::make_unique<NoDisplayPower>(whyNot);
        return std::make_unique<NoDisplayPower>(
            QStringLiteral("der Wayland-Compositor bietet weder org_kde_kwin_dpms_manager noch "
                           "zwlr_output_power_manager_v1, und org.gnome.Mutter.DisplayConfig fehlt"));
    }
#endif
    return std::make_unique<NoDisplayPower>(QStringLiteral("Plattform %1").arg(platformName));
}

// Chooses and connects the backend late: after the first window has been painted (a moment later,
// from the event loop), or at the first request or question if that comes first. Opening a second
// X connection, the session bus and a compositor registry before the window maps made the start
// slower for nothing the window needs.
class DeferredDisplayPower final : public QObject, public DisplayPowerControl
{
public:
    DeferredDisplayPower(const QString& platformName, std::function<quintptr()> windowHandle)
        : m_platformName(platformName), m_windowHandle(std::move(windowHandle))
    {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
            // A window started minimised may never be exposed; its requests still want a backend,
            // and the user the line that names it.
            QTimer::singleShot(fallbackDelayMs, this, [this] { chosen(); });
        }
    }

    ~DeferredDisplayPower() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

    void setPower(DisplayPower state) override { chosen().setPower(state); }
    QString backend() const override { return chosen().backend(); }
    QString description() const override { return chosen().description(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The expose is handled, and the window painted, right after this returns; the connect
        // waits for the event loop's next turn.
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { chosen(); });
        }
        return false;
    }

private:
    static constexpr int fallbackDelayMs = 2000;

    DisplayPowerControl& chosen() const
    {
        if (!m_chosen) {
            m_chosen = chooseDisplayPower(m_platformName, m_windowHandle);
            printStatusLine(m_chosen->description());
        }
        return *m_chosen;
    }

    QString m_platformName;
    std::function<quintptr()> m_windowHandle;
    mutable std::unique_ptr<DisplayPowerControl> m_chosen;
};

} // namespace

std::unique_ptr<DisplayPowerControl> createDisplayPowerControl(const QString& platformName,
                                                               std::function<quintptr()> windowHandle)
{
    return std::make_unique<DeferredDisplayPower>(platformName, std::move(windowHandle));
}
