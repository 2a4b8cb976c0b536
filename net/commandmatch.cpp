#include "commandmatch.h"

std::optional<DisplayPower> matchCommand(QStringView text, const CommandTexts& commands)
{
    if (text == commands.on)
        return DisplayPower::On;
    if (text == commands.off)
        return DisplayPower::Off;
    if (text == commands.standby)
        return DisplayPower::Standby;
    return std::nullopt;
}
