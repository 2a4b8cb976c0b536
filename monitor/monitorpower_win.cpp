// Display power on Windows: the system command that the default window procedure carries out.
#include "monitorpower.h"

#include "monitorrequest_win.h"

namespace {

class WindowsMonitorPower final : public MonitorPower
{
public:
    explicit WindowsMonitorPower(std::function<quintptr()> windowHandle)
        : m_windowHandle(std::move(windowHandle))
    {}

    void setPower(int state) override
    {
        requestMonitorPower(reinterpret_cast<HWND>(m_windowHandle()), state);
    }

    QString backend() const override { return QStringLiteral("windows"); }

private:
    std::function<quintptr()> m_windowHandle;
};

} // namespace

std::unique_ptr<MonitorPower> createWindowsMonitorPower(std::function<quintptr()> windowHandle)
{
    return std::make_unique<WindowsMonitorPower>(std::move(windowHandle));
}
