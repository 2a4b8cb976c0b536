#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

#include "displaypowercontrol.h"

// The Windows system command that switches the display, sent to the window windowHandle gives.
std::unique_ptr<DisplayPowerControl> createWindowsDisplayPower(std::function<quintptr()> windowHandle);
