#pragma once

#include <QString>

#include <optional>

#include "displaypower.h"

// The three texts that switch the display, as the user set them.
struct CommandTexts
{
    QString on;
    QString off;
    QString standby;
};

// The display state whose command text equals a datagram's text, checked in the order on, off,
// standby, exactly (case and blanks count); nothing when none matches.
std::optional<DisplayPower> matchCommand(QStringView text, const CommandTexts& commands);
