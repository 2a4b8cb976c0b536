#pragma once

#include <memory>

#include "displaypowercontrol.h"

// The X server's DPMS, over a connection of our own to the server that the program's windows are on
// (Qt's -display option, else DISPLAY); nullptr where none answers. hasDpms tells whether the
// server offers DPMS at all (an X server of a Wayland desktop does not).
std::unique_ptr<DisplayPowerControl> createX11DisplayPower(bool* hasDpms);
