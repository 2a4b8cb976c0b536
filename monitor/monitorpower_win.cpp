// Display power on Windows: the system command that the default window procedure carries out.
#include "monitorpower.h"

#include <windows.h>

namespace {

class WindowsMonitorPower final : public MonitorPower
{
public:
    explicit WindowsMonitorPower(std::function<quintptr()> windowHandle) : m_windowHandle(std::move(windowHandle)) {}

    void setPower(int state) override
    {
        // Sent to our own window only, never broadcast; DefWindowProc carries it out.
        // https://learn.microsoft.com/windows/win32/menurc/wm-syscommand
        const auto hwnd = reinterpret_cast<HWND>(m_windowHandle());
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MONITORPOWER, static_cast<LPARAM>(state));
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
