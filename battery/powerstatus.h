#pragma once

#include <QString>

#include "powersource.h"

// The charge as decimal digits ("0" when unknown) and the battery state as a German text (empty
// for a state that has none). The flag is compared as a whole number, not bit by bit.
void powerStatusTexts(const PowerRecord& record, QString& prozent, QString& battery);
