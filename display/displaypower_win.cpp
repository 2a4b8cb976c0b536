// Display power on Windows: the system command that the default window procedure carries out.
#include "displaypower_win.h"

#include "displayrequest_win.h"

namespace {

class WindowsDisplayPower final : public DisplayPowerControl
{
public:
    explicit WindowsDisplayPower(std::function<quintptr()> windowHandle)
        : m_windowHandle(std::move(windowHandle))
    {}

    void setPower(DisplayPower state) override
    {
        // SC_MONITORPOWER's lParam: -1 on, 1 low power (standby), 2 off.
        int level = -1;
        if (state == DisplayPower::Standby)
            level = 1;
        else if (state == DisplayPower::Off)
            level = 2;
        requestDisplayPower(reinterpret_cast<HWND>(m_windowHandle()), level);
    }

    QString backend() const override { return QStringLiteral("windows"); }

private:
    std::function<quintptr()> m_windowHandle;
};

} // namespace

std::unique_ptr<DisplayPowerControl> createWindowsDisplayPower(std::function<quintptr()> windowHandle)
{
    return std::make_unique<WindowsDisplayPower>(std::move(windowHandle));
}
