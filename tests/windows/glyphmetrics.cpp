// What GDI answers for a few Tahoma glyphs at sizes with and without the font's bitmap strikes: the
// ink box and advance of GGO_METRICS, GGO_BITMAP and GGO_GRAY8_BITMAP side by side. Not a test; the
// probe behind docs/windows.md ("Why it broke at 16 pixels"). Under Wine:
//   x86_64-w64-mingw32-g++ -O1 -static -o glyphmetrics.exe glyphmetrics.cpp -lgdi32
//   wine glyphmetrics.exe
#include <windows.h>

#include <cstdio>
#include <initializer_list>

int main()
{
    HDC dc = CreateCompatibleDC(nullptr);
    for (const int quality : {NONANTIALIASED_QUALITY, ANTIALIASED_QUALITY}) {
        for (const int pixels : {15, 16, 17, 24}) {
            HFONT font = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                     DWORD(quality), 0, L"Tahoma");
            HGDIOBJ old = SelectObject(dc, font);
            wchar_t face[64];
            GetTextFaceW(dc, 64, face);
            std::printf("%ls, quality %d, %d px:", face, quality, pixels);
            for (const wchar_t c : {L'B', L'a', L'e', L'S'}) {
                const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
                GLYPHMETRICS metrics[3] = {};
                const UINT formats[3] = {GGO_METRICS, GGO_BITMAP, GGO_GRAY8_BITMAP};
                std::printf(" %lc", c);
                for (int i = 0; i < 3; ++i) {
                    GetGlyphOutlineW(dc, c, formats[i], &metrics[i], 0, nullptr, &identity);
                    std::printf(" %ux%u@%ld,%ld+%d", metrics[i].gmBlackBoxX, metrics[i].gmBlackBoxY,
                                metrics[i].gmptGlyphOrigin.x, metrics[i].gmptGlyphOrigin.y,
                                metrics[i].gmCellIncX);
                }
                std::printf(" |");
            }
            std::printf("\n");
            SelectObject(dc, old);
            DeleteObject(font);
        }
    }
    DeleteDC(dc);
    return 0;
}
