// What an assistive technology on Windows can read of the window: finds the top-level window by its
// caption and lists its element tree through both client interfaces Windows offers, UI Automation
// (IUIAutomation, what Narrator and NVDA use with Qt's bridge, and the flat functions of
// uiautomationcore.dll it is built on) and the older Active Accessibility (IAccessible through oleacc),
// and the raw WM_GETOBJECT answers beneath them. Each call is printed with its HRESULT, so that under
// Wine one sees exactly where the chain breaks; a call that does not return within 15 s ends the probe.
//
//   uiaprobe.exe "<window caption>" [seconds to wait for the window]
//
// Output, one line each:
//   window 0x...                          the window found
//   call <what> = 0x<HRESULT or LRESULT>  each step of the way
//   uia <depth> <control type> "<name>"   the UI Automation tree (raw view) below the window
//   msaa <depth> <role> "<name>"          the Active Accessibility tree below the window's client
// Exit code: 0 when UI Automation reached at least one element below the window, 3 when it did not,
// 4 when a call hung, 2 when the window was not found.
//
// Debian 12's MinGW-w64 headers declare only the provider side of UI Automation, so the client
// interfaces are declared here, as far as they are used, in their published vtable order.

#include <windows.h>

#include <oleacc.h>
#include <unknwn.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// UI Automation client interfaces (UIAutomationClient.h), up to the last method used.
struct IUIAutomationElement;
struct IUIAutomationTreeWalker;
// Appears only as a pointer in parameter lists. None of its own methods is called, so it needs no
// more than IUnknown.
struct IUIAutomationCondition : IUnknown
{
};
struct IUIAutomationCacheRequest : IUnknown
{
};

// Calls go through the vtable by position, so the unused methods must stay to hold their slots.
// IUnknown takes the first three, and GetCurrentPropertyValue, eighth here, is the eleventh.
// Removing or reordering one would make the call land in a different function.
struct IUIAutomationElement : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* condition,
                                                IUIAutomationElement** found) = 0;
    // The result is declared as plain IUnknown because the method is never called; the slot
    // counts, not the exact pointer type.
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* condition,
                                              IUnknown** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int scope, IUIAutomationCondition* condition,
                                                          IUIAutomationCacheRequest* cache,
                                                          IUIAutomationElement** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int scope, IUIAutomationCondition* condition,
                                                        IUIAutomationCacheRequest* cache,
                                                        IUnknown** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest* cache,
                                                        IUIAutomationElement** updated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int propertyId, VARIANT* value) = 0;
};

// Only the first-child and next-sibling steps are used; the parent and last-child methods keep
// them in their right slots.
struct IUIAutomationTreeWalker : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                                       IUIAutomationElement** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                           IUIAutomationElement** first) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement* element,
                                                          IUIAutomationElement** last) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                            IUIAutomationElement** next) = 0;
};

// Two methods are used: ElementFromHandle to enter the tree and get_RawViewWalker to move through
// it. The latter is the fourteenth here and the seventeenth with IUnknown's three, so everything
// before it has to stay in place.
struct IUIAutomation : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement*, IUIAutomationElement*,
                                                      BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest*,
                                                               IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, IUIAutomationCacheRequest*,
                                                                  IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, IUIAutomationCacheRequest*,
                                                                 IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest*,
                                                                  IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(IUIAutomationCondition*,
                                                       IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** walker) = 0;
};

const CLSID clsidCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
const IID iidIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

// Not oleacc's IID_IAccessible: MinGW-w64's import library resolves that data export to a code thunk.
const IID iidIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr int controlTypeProperty = 30003; // UIA_ControlTypePropertyId
constexpr int nameProperty = 30005;        // UIA_NamePropertyId
constexpr LONG uiaRootObjectId = -25;      // UiaRootObjectId
// Shared by all three tree walks. The window is depth 0, so levels 1 to 8 are printed and deeper
// ones are left out; it also ends the recursion if a tree leads back into itself.
constexpr int maxDepth = 8;

// The call under way, for the watchdog: a call that never returns is reported by name, and the probe
// ends, instead of hanging its caller.
std::atomic<const char*> pending{nullptr};
// Tick count at which the pending call began; it has a meaning only while pending is not null.
std::atomic<ULONGLONG> pendingSince{0};
constexpr ULONGLONG callLimitMs = 15000;

// Arms the watchdog. The time goes in before the name, because a non-null name is what makes the
// watchdog look at the time; the other way round, a new call could be measured against an old
// start. Only the pointer is kept, so the name must outlive the call, as the string literals
// passed here do.
void begin(const char* what)
{
    pendingSince = GetTickCount64();
    pending = what;
}

// Runs on a thread of its own, since a main thread stuck in a call cannot report itself. It looks
// every 200 ms, so a hanging call is noticed shortly after the limit and not exactly at it.
DWORD WINAPI watchdog(void*)
{
    for (;;) {
        Sleep(200);
        const char* what = pending;
        if (what && GetTickCount64() - pendingSince > callLimitMs) {
            std::printf("call %s did not return within %llu s\n", what, callLimitMs / 1000);
            // ExitProcess skips the C runtime's normal exit, so the line is pushed out by hand
            // first.
            std::fflush(stdout);
            // Ends the whole process from this thread; returning would end only the watchdog and
            // leave the main thread hanging.
            ExitProcess(4);
        }
    }
}

// Runs one call of the interfaces under the watchdog.
template <typename Call> auto timed(const char* what, Call&& function)
{
    begin(what);
    const auto result = function();
    // Disarms the watchdog, so time spent between calls does not count against the limit.
    pending = nullptr;
    return result;
}

// Prints one step's result and also clears pending. The probes use it for each main step whether
// it worked or not, the tree walks only for failures.
void call(const char* what, long long result)
{
    pending = nullptr;
    // A failed HRESULT is negative and is sign-extended on its way to long long: 0x80004005
    // arrives as 0xffffffff80004005. The mask cuts it back to the usual eight digits; of a 64-bit
    // LRESULT it keeps the low half.
    std::printf("call %s = 0x%08llx\n", what, static_cast<unsigned long long>(result) & 0xffffffffull);
    // Flushed after each line, so that everything up to a call that hangs or crashes has already
    // reached the caller.
    std::fflush(stdout);
}

// With length -1 the text must be zero-terminated; otherwise exactly length characters are
// converted, as for a BSTR with its SysStringLen. Null gives an empty string.
std::string utf8(const wchar_t* text, int length = -1)
{
    if (!text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    // An empty BSTR has length 0, for which WideCharToMultiByte returns 0; the result is then
    // simply empty.
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    // With -1 the size includes the terminating zero: a single "ü" gives 3, two bytes and the
    // zero, and is cut to 2. With a given length no zero is written, so nothing may be removed.
    if (length < 0 && !out.empty())
        out.pop_back(); // the terminating zero
    return out;
}

// UI Automation's control type ids (UIA_ButtonControlTypeId and so on), by name.
const char* controlTypeName(int id)
{
    // The order is the mapping: the ids run without gaps from 50000, so a name left out would
    // shift all those after it.
    static const char* const names[] = {
        "Button",     "Calendar", "CheckBox", "ComboBox",    "Edit",         "Hyperlink",   "Image",
        "ListItem",   "List",     "Menu",     "MenuBar",     "MenuItem",     "ProgressBar", "RadioButton",
        "ScrollBar",  "Slider",   "Spinner",  "StatusBar",   "Tab",          "TabItem",     "Text",
        "ToolBar",    "ToolTip",  "Tree",     "TreeItem",    "Custom",       "Group",       "Thumb",
        "DataGrid",   "DataItem", "Document", "SplitButton", "Window",       "Pane",        "Header",
        "HeaderItem", "Table",    "TitleBar", "Separator",   "SemanticZoom", "AppBar"};
    // For example 50004 gives index 4, "Edit". The 0 that callers pass when no type could be read
    // gives -50000 and so "?".
    const int index = id - 50000;
    return index >= 0 && index < static_cast<int>(std::size(names)) ? names[index] : "?";
}

// Prints one line even if a property cannot be read: the failed call is listed first, then the
// element with "?" or an empty name, so the tree keeps its shape.
void printUiaElement(IUIAutomationElement* element, int depth)
{
    // Initialised as empty, so that after a failed call the vt checks and VariantClear still work
    // on defined values.
    VARIANT type;
    VariantInit(&type);
    VARIANT name;
    VariantInit(&name);
    const HRESULT typeResult = timed("IUIAutomationElement::GetCurrentPropertyValue(ControlType)", [&] {
        return element->GetCurrentPropertyValue(controlTypeProperty, &type);
    });
    const HRESULT nameResult = timed("IUIAutomationElement::GetCurrentPropertyValue(Name)",
                                     [&] { return element->GetCurrentPropertyValue(nameProperty, &name); });
    if (FAILED(typeResult))
        call("IUIAutomationElement::GetCurrentPropertyValue(ControlType)", typeResult);
    if (FAILED(nameResult))
        call("IUIAutomationElement::GetCurrentPropertyValue(Name)", nameResult);
    const int typeId = type.vt == VT_I4 ? type.lVal : 0;
    std::printf("uia %d %s \"%s\"\n", depth, controlTypeName(typeId),
                name.vt == VT_BSTR ? utf8(name.bstrVal, SysStringLen(name.bstrVal)).c_str() : "");
    std::fflush(stdout);
    // Frees the name's BSTR, so it has to come after the printf that reads it.
    VariantClear(&type);
    VariantClear(&name);
}

// Prints the element's children and theirs; returns how many elements were printed.
int walkUia(IUIAutomationTreeWalker* walker, IUIAutomationElement* parent, int depth)
{
    if (depth > maxDepth)
        return 0;
    // Counts descendants only, not the parent: two children, one of them with a child of its own,
    // give 3.
    int count = 0;
    IUIAutomationElement* child = nullptr;
    HRESULT result = timed("IUIAutomationTreeWalker::GetFirstChildElement",
                           [&] { return walker->GetFirstChildElement(parent, &child); });
    if (FAILED(result))
        call("IUIAutomationTreeWalker::GetFirstChildElement", result);
    // Success with a null child is the normal end of the siblings, so both conditions are needed.
    while (SUCCEEDED(result) && child) {
        printUiaElement(child, depth);
        ++count;
        // Goes down before going on to the next sibling, so each element's descendants follow
        // directly below it in the output.
        count += walkUia(walker, child, depth + 1);
        IUIAutomationElement* next = nullptr;
        result = timed("IUIAutomationTreeWalker::GetNextSiblingElement",
                       [&] { return walker->GetNextSiblingElement(child, &next); });
        if (FAILED(result))
            call("IUIAutomationTreeWalker::GetNextSiblingElement", result);
        // Released only after the sibling lookup, which starts from this element. The reference in
        // next then passes to child; if the lookup failed, next is still null and the loop ends.
        child->Release();
        child = next;
    }
    return count;
}

// Prints the window's own element at depth 0 but does not count it. A result of 0 therefore means
// either that a step failed or that nothing was found below the window; the printed lines tell
// which.
int probeUia(HWND window)
{
    IUIAutomation* automation = nullptr;
    HRESULT result = CoCreateInstance(clsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, iidIUIAutomation,
                                      reinterpret_cast<void**>(&automation));
    call("CoCreateInstance(CUIAutomation)", result);
    if (FAILED(result) || !automation)
        return 0;
    IUIAutomationElement* element = nullptr;
    result = timed("IUIAutomation::ElementFromHandle",
                   [&] { return automation->ElementFromHandle(window, &element); });
    call("IUIAutomation::ElementFromHandle", result);
    int count = 0;
    if (SUCCEEDED(result) && element) {
        printUiaElement(element, 0);
        IUIAutomationTreeWalker* walker = nullptr;
        // The raw view keeps elements that the control and content views filter out, so it shows
        // all that the provider offers.
        result = automation->get_RawViewWalker(&walker);
        call("IUIAutomation::get_RawViewWalker", result);
        if (SUCCEEDED(result) && walker) {
            count = walkUia(walker, element, 1);
            walker->Release();
        }
        element->Release();
    }
    automation->Release();
    return count;
}

// The flat client functions of uiautomationcore.dll, which the COM client is built on; taken with
// GetProcAddress, since MinGW-w64 has no import library for the DLL.
struct UiaConditionTrue
{
    int conditionType = 0; // ConditionType_True
};
// The DLL reads this as plain memory, so the order and types of the fields are fixed; a field
// added or moved would shift all that follow.
struct UiaCacheRequestHead
{
    UiaConditionTrue* viewCondition;
    int scope; // TreeScope_Element
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int elementMode; // AutomationElementMode_Full
};
using Node = HANDLE;
using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node*);
using GetPropertyValue = HRESULT(WINAPI*)(Node, int, VARIANT*);
using Navigate = HRESULT(WINAPI*)(Node, int, UiaConditionTrue*, UiaCacheRequestHead*, SAFEARRAY**, BSTR*);
using NodeFromVariant = HRESULT(WINAPI*)(VARIANT*, Node*);
using NodeRelease = BOOL(WINAPI*)(Node);

// Holds the DLL's entry points. The other methods call through these pointers unchecked, so load()
// must have returned true first.
struct FlatUia
{
    NodeFromHandle nodeFromHandle = nullptr;
    GetPropertyValue getPropertyValue = nullptr;
    Navigate navigate = nullptr;
    NodeFromVariant nodeFromVariant = nullptr;
    NodeRelease nodeRelease = nullptr;

    bool load()
    {
        // The module stays loaded, because the function pointers taken below point into it.
        const HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
        call("LoadLibrary(uiautomationcore.dll)", core ? 0 : HRESULT_FROM_WIN32(GetLastError()));
        if (!core)
            return false;
        // Reports each missing export by name and carries on, so one run lists all that are
        // missing; the return below then fails if even one is null.
        const auto get = [core](const char* name) {
            FARPROC function = GetProcAddress(core, name);
            if (!function)
                std::printf("missing uiautomationcore.dll!%s\n", name);
            return reinterpret_cast<void*>(function);
        };
        nodeFromHandle = reinterpret_cast<NodeFromHandle>(get("UiaNodeFromHandle"));
        getPropertyValue = reinterpret_cast<GetPropertyValue>(get("UiaGetPropertyValue"));
        navigate = reinterpret_cast<Navigate>(get("UiaNavigate"));
        nodeFromVariant = reinterpret_cast<NodeFromVariant>(get("UiaHUiaNodeFromVariant"));
        nodeRelease = reinterpret_cast<NodeRelease>(get("UiaNodeRelease"));
        return nodeFromHandle && getPropertyValue && navigate && nodeFromVariant && nodeRelease;
    }

    // Writes the same "uia" lines as the COM walk, so the two trees can be compared line by line.
    // The "elements below" counts at the end tell them apart.
    void print(Node node, int depth)
    {
        VARIANT type;
        VariantInit(&type);
        VARIANT name;
        VariantInit(&name);
        const HRESULT typeResult = timed("UiaGetPropertyValue(ControlType)",
                                         [&] { return getPropertyValue(node, controlTypeProperty, &type); });
        const HRESULT nameResult =
            timed("UiaGetPropertyValue(Name)", [&] { return getPropertyValue(node, nameProperty, &name); });
        if (FAILED(typeResult))
            call("UiaGetPropertyValue(ControlType)", typeResult);
        if (FAILED(nameResult))
            call("UiaGetPropertyValue(Name)", nameResult);
        std::printf("uia %d %s \"%s\"\n", depth, controlTypeName(type.vt == VT_I4 ? type.lVal : 0),
                    name.vt == VT_BSTR ? utf8(name.bstrVal, SysStringLen(name.bstrVal)).c_str() : "");
        std::fflush(stdout);
        VariantClear(&type);
        VariantClear(&name);
    }

    // The node in the given direction from node, or nullptr.
    Node step(Node node, int direction)
    {
        UiaConditionTrue condition;
        // In field order: the condition that is always true, scope 1 for the element alone, no
        // properties, no patterns, and mode 1 for a full reference that can be navigated further.
        UiaCacheRequestHead request{&condition, 1, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR structure = nullptr;
        // Direction 3 is the first child and 1 the next sibling, the two values walk() passes; the
        // label treats anything but 3 as the sibling.
        HRESULT result = timed(direction == 3 ? "UiaNavigate(FirstChild)" : "UiaNavigate(NextSibling)", [&] {
            return navigate(node, direction, &condition, &request, &data, &structure);
        });
        // The tree structure text is not used, but it belongs to the caller. Freeing it before the
        // check covers the failure path too, and SysFreeString accepts null.
        SysFreeString(structure);
        if (FAILED(result)) {
            call(direction == 3 ? "UiaNavigate(FirstChild)" : "UiaNavigate(NextSibling)", result);
            return nullptr;
        }
        Node found = nullptr;
        if (data) {
            VARIANT first;
            VariantInit(&first);
            // The array has two dimensions; row 0, column 0 holds the node that was reached.
            LONG index[2] = {0, 0};
            result = SafeArrayGetElement(data, index, &first);
            if (SUCCEEDED(result))
                result = nodeFromVariant(&first, &found);
            if (FAILED(result))
                call("UiaHUiaNodeFromVariant", result);
            // The node has been taken out of the variant by now, so the variant and the array can
            // both go.
            VariantClear(&first);
            SafeArrayDestroy(data);
        }
        // Null when there is no such node and also after a failure. Otherwise the caller owns the
        // node and has to give it to nodeRelease.
        return found;
    }

    int walk(Node parent, int depth)
    {
        if (depth > maxDepth)
            return 0;
        int count = 0;
        // There is no step expression in the loop: child moves on at the end of the body. A null
        // from step() ends it, be it the last sibling or a failed call.
        for (Node child = step(parent, 3); child;) {
            print(child, depth);
            ++count;
            count += walk(child, depth + 1);
            Node next = step(child, 1);
            // The next sibling is looked up from this node, so it can be released only now.
            nodeRelease(child);
            child = next;
        }
        return count;
    }
};

// The same walk as probeUia without the COM client in between. If one of them finds elements and
// the other does not, the difference lies in the layer between them.
int probeFlatUia(HWND window)
{
    FlatUia uia;
    if (!uia.load())
        return 0;
    Node node = nullptr;
    const HRESULT result = timed("UiaNodeFromHandle", [&] { return uia.nodeFromHandle(window, &node); });
    call("UiaNodeFromHandle", result);
    if (FAILED(result) || !node)
        return 0;
    uia.print(node, 0);
    const int count = uia.walk(node, 1);
    uia.nodeRelease(node);
    return count;
}

// In Active Accessibility an element is an object plus a child id: CHILDID_SELF means the object
// itself, another number a simple child for which its parent answers.
void printMsaa(IAccessible* accessible, VARIANT child, int depth)
{
    VARIANT role;
    VariantInit(&role);
    BSTR name = nullptr;
    const HRESULT roleResult =
        timed("IAccessible::get_accRole", [&] { return accessible->get_accRole(child, &role); });
    const HRESULT nameResult =
        timed("IAccessible::get_accName", [&] { return accessible->get_accName(child, &name); });
    if (FAILED(roleResult))
        call("IAccessible::get_accRole", roleResult);
    if (FAILED(nameResult))
        call("IAccessible::get_accName", nameResult);
    // Stays "?" if the call fails or the role comes back as something other than a number.
    // GetRoleTextW gives the role in the system's language, so the printed names can differ
    // between machines.
    wchar_t roleText[64] = L"?";
    if (SUCCEEDED(roleResult) && role.vt == VT_I4)
        GetRoleTextW(role.lVal, roleText, static_cast<UINT>(std::size(roleText)));
    std::printf("msaa %d %s \"%s\"\n", depth, utf8(roleText).c_str(),
                name ? utf8(name, SysStringLen(name)).c_str() : "");
    std::fflush(stdout);
    SysFreeString(name);
    VariantClear(&role);
}

int walkMsaa(IAccessible* parent, int depth)
{
    if (depth > maxDepth)
        return 0;
    long childCount = 0;
    HRESULT result =
        timed("IAccessible::get_accChildCount", [&] { return parent->get_accChildCount(&childCount); });
    if (FAILED(result)) {
        call("IAccessible::get_accChildCount", result);
        return 0;
    }
    if (childCount <= 0)
        return 0;
    // The entries start out uninitialised. Only the first "obtained" ones may be read or cleared,
    // which is why the loop below stops there and not at childCount.
    VARIANT* children = new VARIANT[childCount];
    long obtained = 0;
    result = timed("AccessibleChildren",
                   [&] { return AccessibleChildren(parent, 0, childCount, children, &obtained); });
    // S_FALSE, fewer children than asked for, counts as success, and the loop then handles those
    // that did arrive.
    if (FAILED(result))
        call("AccessibleChildren", result);
    int count = 0;
    for (long i = 0; SUCCEEDED(result) && i < obtained; ++i) {
        // A child comes in one of two forms: an object of its own, which can have children, or a
        // number that only its parent can answer for.
        if (children[i].vt == VT_DISPATCH && children[i].pdispVal) {
            IAccessible* child = nullptr;
            // A child object without IAccessible is left out of both the output and the count.
            if (SUCCEEDED(
                    children[i].pdispVal->QueryInterface(iidIAccessible, reinterpret_cast<void**>(&child)))) {
                VARIANT self;
                VariantInit(&self);
                self.vt = VT_I4;
                self.lVal = CHILDID_SELF;
                printMsaa(child, self, depth);
                ++count;
                count += walkMsaa(child, depth + 1);
                child->Release();
            }
        } else if (children[i].vt == VT_I4) {
            // A simple child has no object to descend into, so there is no recursion here.
            printMsaa(parent, children[i], depth);
            ++count;
        }
        // Releases the reference the array entry holds; the one from QueryInterface is separate
        // and was released above.
        VariantClear(&children[i]);
    }
    delete[] children;
    return count;
}

// Starts at the client area, so the title bar and the rest of the frame are not part of the tree.
// As in the other probes, depth 0 is printed but not counted.
int probeMsaa(HWND window)
{
    IAccessible* accessible = nullptr;
    const HRESULT result = timed("AccessibleObjectFromWindow(OBJID_CLIENT)", [&] {
        return AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), iidIAccessible,
                                          reinterpret_cast<void**>(&accessible));
    });
    call("AccessibleObjectFromWindow(OBJID_CLIENT)", result);
    if (FAILED(result) || !accessible)
        return 0;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    printMsaa(accessible, self, 0);
    const int count = walkMsaa(accessible, 1);
    accessible->Release();
    return count;
}

// What the window itself answers to the requests beneath both interfaces: a non-zero result is a
// reference to an object marshalled for the caller.
void probeRaw(HWND window)
{
    // The two sends have their own limit of 5 s, so they do not go through timed().
    // SendMessageTimeoutW returns 0 if it fails or times out, which is why "sent" is printed
    // beside the answer: an answer of 0 means something only when the send worked.
    DWORD_PTR answer = 0;
    LRESULT sent =
        SendMessageTimeoutW(window, WM_GETOBJECT, 0, uiaRootObjectId, SMTO_ABORTIFHUNG, 5000, &answer);
    call("WM_GETOBJECT(UiaRootObjectId) sent", sent);
    call("WM_GETOBJECT(UiaRootObjectId) answer", static_cast<long long>(answer));
    // Reset so that a failed second send does not show the first answer again.
    answer = 0;
    sent = SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_ABORTIFHUNG,
                               5000, &answer);
    call("WM_GETOBJECT(OBJID_CLIENT) sent", sent);
    call("WM_GETOBJECT(OBJID_CLIENT) answer", static_cast<long long>(answer));
    // Turns the answer into an interface, the step a client takes next. Only the HRESULT matters
    // here, so the object is released at once.
    if (answer) {
        IAccessible* accessible = nullptr;
        const HRESULT result = timed("ObjectFromLresult(OBJID_CLIENT answer)", [&] {
            return ObjectFromLresult(answer, iidIAccessible, 0, reinterpret_cast<void**>(&accessible));
        });
        call("ObjectFromLresult(OBJID_CLIENT answer)", result);
        if (accessible)
            accessible->Release();
    }
}

} // namespace

// Waits for the window, then runs the probes one after another on this thread. Exit code 1 stands
// for a missing caption argument. MinGW-w64 needs -municode to link a program that starts at
// wmain.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: uiaprobe.exe <window caption> [seconds]\n");
        return 1;
    }
    const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
    HWND window = nullptr;
    // Ten looks a second and one more: 30 seconds give up to 301 tries, 100 ms apart. With 0,
    // which _wtoi also returns for text that is no number, there is exactly one.
    for (int waited = 0; !window && waited <= seconds * 10; ++waited) {
        // Compares the whole caption, and of top-level windows only; part of a title does not
        // match.
        window = FindWindowW(nullptr, argv[1]);
        if (!window)
            Sleep(100);
    }
    if (!window) {
        std::printf("window not found\n");
        return 2;
    }
    std::printf("window 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)));

    // Has to run before the first timed call; it then loops until the process ends.
    CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    // The multithreaded apartment is used because this thread runs no message loop, which a
    // single-threaded one would need.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    call("CoInitializeEx(COINIT_MULTITHREADED)", result);
    // The raw answers come first, as the interfaces below build on them. If a later probe hangs,
    // these lines have already been printed.
    probeRaw(window);
    const int msaaCount = probeMsaa(window);
    const int comCount = probeUia(window);
    const int flatCount = probeFlatUia(window);
    std::printf("elements below the window: uia com %d, uia flat %d, msaa %d\n", comCount, flatCount,
                msaaCount);
    // One working route to UI Automation is enough: com 0 and flat 12 give exit code 0. The Active
    // Accessibility count is only printed, so com 0, flat 0 and msaa 12 still give 3.
    const int uiaCount = comCount > flatCount ? comCount : flatCount;
    // Comes after the probes, which have released their COM interfaces before returning.
    CoUninitialize();
    return uiaCount > 0 ? 0 : 3;
}
