// Display power on KDE Plasma: KWin's DPMS protocol, over a compositor connection of our own.
#include "displaypowercontrol.h"
#include "waylandconnection.h"

#include <wayland-client.h>

#include "kde-dpms-client-protocol.h"

namespace {

// org_kde_kwin_dpms: plasma-wayland-protocols, src/protocols/dpms.xml
class KdeDisplayPower final : public DisplayPowerControl
{
public:
    explicit KdeDisplayPower(std::unique_ptr<WaylandConnection> connection)
        : m_connection(std::move(connection)), m_manager(static_cast<org_kde_kwin_dpms_manager*>(
                                                   m_connection->bind(org_kde_kwin_dpms_manager_interface)))
    {
        m_connection->setOutputRemovedHandler([this](wl_output* output) { m_controls.release(output); });
    }

    ~KdeDisplayPower() override
    {
        m_controls.releaseAll();
        org_kde_kwin_dpms_manager_destroy(m_manager);
    }

    void setPower(DisplayPower state) override
    {
        if (!m_connection->isUsable())
            return;
        // KWin knows all three states.
        uint32_t mode = ORG_KDE_KWIN_DPMS_MODE_ON;
        if (state == DisplayPower::Off)
            mode = ORG_KDE_KWIN_DPMS_MODE_OFF;
        else if (state == DisplayPower::Standby)
            mode = ORG_KDE_KWIN_DPMS_MODE_STANDBY;
        // Every output gets a control of its own for this one request, released as soon as KWin
        // has answered it (supported, mode, done): the mode is set when KWin reads the request,
        // and the answer only tells whether it can switch at all.
        for (wl_output* output : m_connection->outputs()) {
            m_controls.release(output);
            org_kde_kwin_dpms* const control = org_kde_kwin_dpms_manager_get(m_manager, output);
            m_controls.set(output, control);
            org_kde_kwin_dpms_add_listener(control, &listener, this);
            org_kde_kwin_dpms_set(control, mode);
        }
        m_connection->flush();
    }

    QString backend() const override { return QStringLiteral("kde"); }

private:
    static void supported(void* data, org_kde_kwin_dpms* /*control*/, uint32_t supported)
    {
        if (!supported)
            static_cast<KdeDisplayPower*>(data)->reportRefusal(
                QStringLiteral("KWin kann die Anzeige nicht schalten (org_kde_kwin_dpms: supported 0)"));
    }
    static void mode(void*, org_kde_kwin_dpms*, uint32_t) {}
    static void done(void* data, org_kde_kwin_dpms* control)
    {
        static_cast<KdeDisplayPower*>(data)->m_controls.answered(control);
    }
    static constexpr org_kde_kwin_dpms_listener listener = {&supported, &mode, &done};

    std::unique_ptr<WaylandConnection> m_connection; // declared first: it goes last
    org_kde_kwin_dpms_manager* m_manager;
    OutputControls<org_kde_kwin_dpms> m_controls{&org_kde_kwin_dpms_release};
};

} // namespace

std::unique_ptr<DisplayPowerControl> createKdeDisplayPower(std::unique_ptr<WaylandConnection> connection)
{
    return std::make_unique<KdeDisplayPower>(std::move(connection));
}
