// Prints the text on the Windows clipboard (UTF-8), as a user pastes it. The Wine tests copy a
// message box's text with Ctrl+C and read it this way instead of from pixels. Exit code 2 when the
// clipboard holds no text.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    if (!OpenClipboard(nullptr))
        return 2;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (!text) {
        CloseClipboard();
        return 2;
    }
    const int length = static_cast<int>(wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    GlobalUnlock(data);
    CloseClipboard();
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}
