#pragma once

#include <QString>

// The application's title, the caption of its message boxes: the executable's file name up to its
// first full stop, every character after the first in lower case ("MY.TOOL.EXE" gives "My").
QString applicationTitle(const QString& exePath);
