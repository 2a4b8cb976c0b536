#pragma once

#include "powersource.h"

#include <QString>

// The power state from the kernel's power-supply class folder (normally /sys/class/power_supply).
//
// Counts the entries of type Battery or UPS that power the system (not those of scope Device, such
// as a mouse's) and are present. A file that cannot be read counts as absent, but for the type: a
// supply whose type cannot be read counts as a battery whose charge cannot be read. A battery's
// charge is its capacity, else its energy or charge figures, and a battery that gives none of them
// is left out. One battery gives its own charge; several are combined by their energy. No such battery
// gives batteryFlag 128; batteries none of which gives its charge give 255 in both fields. The
// files are read afresh at each read().
class LinuxPowerSource final : public PowerSource
{
public:
    // root is the folder that holds one folder per power supply; tests pass one of their own.
    explicit LinuxPowerSource(QString root = QStringLiteral("/sys/class/power_supply"));
    PowerRecord read() override;

private:
    QString m_root;
};
