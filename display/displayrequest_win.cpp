#include "displayrequest_win.h"

namespace {

// The lParam of SC_MONITORPOWER that turns the display on.
constexpr LPARAM monitorOn = -1;

} // namespace

void requestDisplayPower(HWND window, int state)
{
    // Sent to our own window only, never broadcast; DefWindowProc carries it out.
    // https://learn.microsoft.com/windows/win32/menurc/wm-syscommand
    SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER, static_cast<LPARAM>(state));
    if (state != monitorOn)
        return;

    // The display counts as in use again ...
    // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-setthreadexecutionstate
    SetThreadExecutionState(ES_DISPLAY_REQUIRED);
    // ... and a mouse input that does not move the pointer wakes it.
    // https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-sendinput
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = 0;
    input.mi.dy = 0;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
}
