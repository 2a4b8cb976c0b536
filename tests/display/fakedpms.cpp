// Stands in for the X server's DPMS extension, which no virtual X server offers: loaded with
// LD_PRELOAD into a program on Xvfb, it answers the DPMS calls of libXext from a state of its own
// and writes every change to the file named by VINDREL_FAKE_DPMS_LOG, one line each:
//   query, window shown | query, no window shown | enable | disable | level <n> | refused level <n>
//   | input | user enable | user disable | mark
// ("query": the program asks whether the server has DPMS, and whether a window of the display's is
// mapped at that moment; "refused": a level forced while DPMS is disabled, which a real server
// answers with BadMatch).
// VINDREL_FAKE_DPMS=on starts with DPMS enabled, anything else with it disabled, as after
// "xset -dpms". vindrelFakeDpmsUserInput() is what the server does on a key press or a touch: the
// screen comes back on, and the setting stays as it is ("input"). vindrelFakeDpmsMark() writes
// "mark", so that a test can tell what came before a moment of its own. vindrelFakeDpmsUserEnable()
// is another client enabling DPMS ("xset +dpms"), vindrelFakeDpmsUserDisable() one disabling it
// ("xset -dpms").
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool g_enabled = [] {
    const char* start = std::getenv("VINDREL_FAKE_DPMS");
    return start && std::strcmp(start, "on") == 0;
}();
CARD16 g_level = DPMSModeOn;

void log(const char* what, int value = -1)
{
    const char* path = std::getenv("VINDREL_FAKE_DPMS_LOG");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        if (value < 0)
            std::fprintf(file, "%s\n", what);
        else
            std::fprintf(file, "%s %d\n", what, value);
        std::fclose(file);
    }
}

} // namespace

extern "C" {

Bool DPMSQueryExtension(Display* display, int* eventBase, int* errorBase)
{
    // Without a window manager the program's windows are the root's own children.
    bool shown = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes;
            shown =
                XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
        }
        XFree(children);
    }
    log(shown ? "query, window shown" : "query, no window shown");
    *eventBase = 0;
    *errorBase = 0;
    return True;
}

Bool DPMSCapable(Display*)
{
    return True;
}

Status DPMSInfo(Display*, CARD16* level, BOOL* enabled)
{
    *level = g_level;
    *enabled = g_enabled ? True : False;
    return 1;
}

Status DPMSEnable(Display*)
{
    g_enabled = true;
    log("enable");
    return 1;
}

Status DPMSDisable(Display*)
{
    // The server switches the screen on when DPMS goes off.
    g_enabled = false;
    g_level = DPMSModeOn;
    log("disable");
    return 1;
}

Status DPMSForceLevel(Display*, CARD16 level)
{
    if (!g_enabled) {
        log("refused level", level);
        return 1;
    }
    g_level = level;
    log("level", level);
    return 1;
}

void vindrelFakeDpmsUserInput()
{
    g_level = DPMSModeOn;
    log("input");
}

void vindrelFakeDpmsUserEnable()
{
    g_enabled = true;
    log("user enable");
}

void vindrelFakeDpmsUserDisable()
{
    g_enabled = false;
    g_level = DPMSModeOn;
    log("user disable");
}

void vindrelFakeDpmsMark()
{
    log("mark");
}

} // extern "C"
