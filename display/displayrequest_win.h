#pragma once

// The display power request on Windows, without Qt.

#include <windows.h>

// Sends window the system command SC_MONITORPOWER with state (-1 on, 1 standby, 2 off) and returns
// once the window has handled it; its default window procedure carries it out. For "on" it then
// also resets the display idle timer and makes one mouse input of zero distance: on current
// Windows versions the command alone often leaves the display dark. Nothing is read back.
void requestDisplayPower(HWND window, int state);
