#pragma once

#include <cstdint>

#include <memory>

// The two fields of the system's power record that the program uses, with the values Windows
// gives: batteryFlag 1 high, 2 low, 4 critical, 8 charging (bits may combine), 128 no system
// battery, 255 unknown, 0 in between; lifePercent 0 to 100, 255 unknown.
struct PowerRecord
{
    std::uint8_t batteryFlag = 255;
    std::uint8_t lifePercent = 255;
};

// Reads the device's power state afresh at each call. Never fails: what cannot be read is unknown.
class PowerSource
{
public:
    virtual ~PowerSource() = default;
    virtual PowerRecord read() = 0;
};

// The backend for this system: GetSystemPowerStatus on Windows, /sys/class/power_supply on Linux.
std::unique_ptr<PowerSource> createPowerSource();
