// The power state on Windows: the system's own power record, whose two fields we pass on as they are.
#include "powersource.h"

#include <windows.h>

namespace {

class WindowsPowerSource final : public PowerSource
{
public:
    PowerRecord read() override
    {
        SYSTEM_POWER_STATUS status{};
        // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-getsystempowerstatus
        if (!GetSystemPowerStatus(&status))
            return PowerRecord{255, 255}; // the record may be partly filled: all of it is unknown
        return PowerRecord{status.BatteryFlag, status.BatteryLifePercent};
    }
};

} // namespace

std::unique_ptr<PowerSource> createPowerSource()
{
    return std::make_unique<WindowsPowerSource>();
}
