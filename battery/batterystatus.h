#pragma once

#include <QString>

#include "powersource.h"

// What the window shows of the battery, and what a report sends.
struct BatteryStatus
{
    QString charge; // the charge in percent as decimal digits, "0" when unknown
    QString state;  // the battery state as a German text, empty for a state that has none
};

// The status for a power record. The flag is compared as a whole number, not bit by bit.
BatteryStatus batteryStatusOf(const PowerRecord& record);
