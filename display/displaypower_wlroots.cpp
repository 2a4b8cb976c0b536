// Display power on sway and other wlroots compositors: the output power management protocol, over
// a compositor connection of our own.
#include "displaypowercontrol.h"
#include "waylandconnection.h"

#include <wayland-client.h>

#include "wlr-output-power-management-unstable-v1-client-protocol.h"

namespace {

// zwlr_output_power_v1: protocols/wlr-output-power-management-unstable-v1.xml
class WlrootsDisplayPower final : public DisplayPowerControl
{
public:
    explicit WlrootsDisplayPower(std::unique_ptr<WaylandConnection> connection)
        : m_connection(std::move(connection)),
          m_manager(static_cast<zwlr_output_power_manager_v1*>(
              m_connection->bind(zwlr_output_power_manager_v1_interface)))
    {
        m_connection->setOutputRemovedHandler([this](wl_output* output) { m_controls.release(output); });
    }

    ~WlrootsDisplayPower() override
    {
        m_controls.releaseAll();
        zwlr_output_power_manager_v1_destroy(m_manager);
    }

    void setPower(DisplayPower state) override
    {
        if (!m_connection->isUsable())
            return;
        // The protocol knows only on and off, so standby switches the output off.
        const uint32_t mode =
            state == DisplayPower::On ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF;
        // Every output gets a control of its own for this one request, released as soon as the
        // compositor has answered it (mode or failed): the mode is set when the compositor reads
        // the request, and the answer only tells whether it can switch at all.
        for (wl_output* output : m_connection->outputs()) {
            m_controls.release(output);
            zwlr_output_power_v1* const control =
                zwlr_output_power_manager_v1_get_output_power(m_manager, output);
            m_controls.set(output, control);
            zwlr_output_power_v1_add_listener(control, &listener, this);
            zwlr_output_power_v1_set_mode(control, mode);
        }
        m_connection->flush();
    }

    QString backend() const override { return QStringLiteral("wlroots"); }

private:
    static void mode(void* data, zwlr_output_power_v1* control, uint32_t /*mode*/)
    {
        static_cast<WlrootsDisplayPower*>(data)->m_controls.answered(control);
    }
    static void failed(void* data, zwlr_output_power_v1* control)
    {
        auto* self = static_cast<WlrootsDisplayPower*>(data);
        self->reportRefusal(
            QStringLiteral("der Compositor kann die Anzeige nicht schalten (zwlr_output_power_v1: failed)"));
        self->m_controls.answered(control);
    }
    static constexpr zwlr_output_power_v1_listener listener = {&mode, &failed};

    std::unique_ptr<WaylandConnection> m_connection; // declared first: it goes last
    zwlr_output_power_manager_v1* m_manager;
    OutputControls<zwlr_output_power_v1> m_controls{&zwlr_output_power_v1_destroy};
};

} // namespace

std::unique_ptr<DisplayPowerControl> createWlrootsDisplayPower(std::unique_ptr<WaylandConnection> connection)
{
    return std::make_unique<WlrootsDisplayPower>(std::move(connection));
}
