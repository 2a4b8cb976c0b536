// Reads a window as a screen reader does, through UI Automation, and prints each of its elements on
// a line of its own (UTF-8): control type id, a tab, its name, a tab, its value (empty where it has
// none). The Wine tests read the program's texts this way instead of from pixels.
//
//   uiatext.exe <exact window title>
//
// Exit code 2 when no top-level window has that title, 3 when UI Automation fails.
//
// It uses the core API of uiautomationcore.dll (what Wine implements), loaded at run time:
// MinGW-w64 has neither its import library nor its declarations, so the few documented ones used
// here are declared below.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <string>

namespace {

DECLARE_HANDLE(UiaNode);

enum { conditionTrue = 0 };
enum { treeScopeElement = 1 };
enum { elementModeFull = 1 };
enum { controlTypeProperty = 30003, nameProperty = 30005, valueProperty = 30045 };

struct UiaCondition
{
    int conditionType;
};

struct UiaCacheRequest
{
    UiaCondition* viewCondition;
    int scope;
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int elementMode;
};

struct UiaFindParams
{
    int maxDepth;
    BOOL findFirst;
    BOOL excludeRoot;
    UiaCondition* findCondition;
};

using NodeFromHandle = HRESULT(WINAPI*)(HWND, UiaNode*);
using Find = HRESULT(WINAPI*)(UiaNode, UiaFindParams*, UiaCacheRequest*, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**);
using GetPropertyValue = HRESULT(WINAPI*)(UiaNode, int, VARIANT*);
using NodeFromVariant = HRESULT(WINAPI*)(VARIANT*, UiaNode*);
using NodeRelease = BOOL(WINAPI*)(UiaNode);

template<typename Function>
Function resolve(HMODULE module, const char* name)
{
    // Through void(*)(): a cast between unrelated function types is what GCC warns about.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string utf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int length = static_cast<int>(wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    // A line break inside a text would split its line.
    for (char& c : bytes) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return bytes;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: uiatext.exe <window title>\n");
        return 1;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (!window)
        return 2;

    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    const auto nodeFromHandle = resolve<NodeFromHandle>(core, "UiaNodeFromHandle");
    const auto find = resolve<Find>(core, "UiaFind");
    const auto getPropertyValue = resolve<GetPropertyValue>(core, "UiaGetPropertyValue");
    const auto nodeFromVariant = resolve<NodeFromVariant>(core, "UiaHUiaNodeFromVariant");
    const auto nodeRelease = resolve<NodeRelease>(core, "UiaNodeRelease");
    if (!nodeFromHandle || !find || !getPropertyValue || !nodeFromVariant || !nodeRelease) {
        fprintf(stderr, "uiatext: no UI Automation core here\n");
        return 3;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    UiaNode root = nullptr;
    if (FAILED(nodeFromHandle(window, &root)) || !root) {
        fprintf(stderr, "uiatext: no element for the window\n");
        return 3;
    }
    UiaCondition all{conditionTrue};
    UiaCacheRequest request{&all, treeScopeElement, nullptr, 0, nullptr, 0, elementModeFull};
    UiaFindParams params{-1, FALSE, FALSE, &all};
    SAFEARRAY* found = nullptr;
    SAFEARRAY* offsets = nullptr;
    SAFEARRAY* structures = nullptr;
    if (FAILED(find(root, &params, &request, &found, &offsets, &structures)) || !found) {
        fprintf(stderr, "uiatext: the search found nothing\n");
        return 3;
    }

    // One row per element, with the element's node in its first column.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(found, 1, &lower);
    SafeArrayGetUBound(found, 1, &upper);
    LONG columnLower = 0;
    if (SafeArrayGetDim(found) > 1)
        SafeArrayGetLBound(found, 2, &columnLower);
    for (LONG row = lower; row <= upper; ++row) {
        LONG index[2] = {row, columnLower};
        VARIANT cell;
        VariantInit(&cell);
        if (FAILED(SafeArrayGetElement(found, index, &cell)))
            continue;
        UiaNode node = nullptr;
        if (SUCCEEDED(nodeFromVariant(&cell, &node)) && node) {
            std::string line;
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(getPropertyValue(node, controlTypeProperty, &value)) && V_VT(&value) == VT_I4)
                line += std::to_string(V_I4(&value));
            VariantClear(&value);
            for (int property : {nameProperty, valueProperty}) {
                line += '\t';
                if (SUCCEEDED(getPropertyValue(node, property, &value)) && V_VT(&value) == VT_BSTR)
                    line += utf8(V_BSTR(&value));
                VariantClear(&value);
            }
            printf("%s\n", line.c_str());
            nodeRelease(node);
        }
        VariantClear(&cell);
    }
    SafeArrayDestroy(found);
    if (offsets)
        SafeArrayDestroy(offsets);
    if (structures)
        SafeArrayDestroy(structures);
    nodeRelease(root);
    CoUninitialize();
    fflush(stdout);
    return 0;
}
