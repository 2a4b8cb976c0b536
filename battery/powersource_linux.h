#pragma once

#include "powersource.h"

#include <QString>

// The power state from the kernel's power-supply class folder (normally /sys/class/power_supply).
//
// Counts the entries of type Battery that power the system (not those of scope Device, such as a
// mouse's) and are present. One battery gives its own charge; several are combined by their energy.
// No such battery gives BatteryFlag 128; a battery whose files cannot be read gives 255 in both
// fields. The files are read afresh at each read().
class LinuxPowerSource final : public PowerSource
{
public:
    // root is the folder that holds one folder per power supply; tests pass one of their own.
    explicit LinuxPowerSource(QString root = QStringLiteral("/sys/class/power_supply"));
    PowerRecord read() override;

private:
    QString m_root;
};
