#pragma once

// The states the display can be switched to.
enum class DisplayPower
{
    On,
    Off,
    Standby,
};
