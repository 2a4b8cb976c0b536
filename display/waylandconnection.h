#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class DisplayPowerControl;
class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_output;
struct wl_registry;

// One connection of our own to the compositor, so that display requests never wait on Qt's. It
// learns the compositor's globals once, at start, keeps the list of outputs as they come and go,
// and reads what the compositor sends whenever it arrives, so that nothing piles up in the socket.
class WaylandConnection
{
public:
    // The compositor at display (WAYLAND_DISPLAY when empty), after one round trip that names its
    // globals; nullptr where none answers.
    static std::unique_ptr<WaylandConnection> open(const QString& display);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Whether the compositor named a global of this interface at start.
    bool offers(const wl_interface& interface) const;
    // Binds that global, version 1, and hands the request to the compositor.
    void* bind(const wl_interface& interface);

    const std::vector<wl_output*>& outputs() const { return m_outputs; }
    // Called with an output the compositor removed, just before its proxy goes.
    void setOutputRemovedHandler(std::function<void(wl_output*)> handler)
    {
        m_outputRemoved = std::move(handler);
    }

    // False once the compositor has gone or reported an error: requests do nothing then.
    bool isUsable() const;
    // Hands the requests made so far to the compositor without waiting for anything back.
    void flush();

private:
    explicit WaylandConnection(wl_display* display);

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    void readEvents();
    void lost();

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    std::vector<std::pair<QByteArray, uint32_t>> m_globals; // interface, registry name
    std::vector<uint32_t> m_outputNames;                    // the registry name of each output
    std::vector<wl_output*> m_outputs;
    std::function<void(wl_output*)> m_outputRemoved;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The controls of a backend's last request, one for each output, each held only until the
// compositor has answered it: holding one would keep other clients (an idle daemon) from switching
// the output.
template <typename Control> class OutputControls
{
public:
    using Release = void (*)(Control*);
    explicit OutputControls(Release release) : m_release(release) {}
    ~OutputControls() { releaseAll(); }
    OutputControls(const OutputControls&) = delete;
    OutputControls& operator=(const OutputControls&) = delete;

    // The output's new control; its last one is released first.
    void set(wl_output* output, Control* control)
    {
        release(output);
        m_controls.push_back({output, control});
    }
    // Releases the output's control, if it has one.
    void release(wl_output* output)
    {
        releaseIf([output](const auto& entry) { return entry.first == output; });
    }
    // Releases a control the compositor has answered.
    void answered(Control* control)
    {
        releaseIf([control](const auto& entry) { return entry.second == control; });
    }
    void releaseAll()
    {
        for (const auto& entry : m_controls)
            m_release(entry.second);
        m_controls.clear();
    }

private:
    template <typename Predicate> void releaseIf(Predicate matches)
    {
        for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
            if (matches(*it)) {
                m_release(it->second);
                m_controls.erase(it);
                return;
            }
        }
    }

    Release m_release;
    std::vector<std::pair<wl_output*, Control*>> m_controls;
};

// The compositor backends on a connection whose compositor offers their protocol.
// KWin (KDE Plasma): org_kde_kwin_dpms_manager.
std::unique_ptr<DisplayPowerControl> createKdeDisplayPower(std::unique_ptr<WaylandConnection> connection);
// sway and other wlroots compositors: zwlr_output_power_manager_v1.
std::unique_ptr<DisplayPowerControl> createWlrootsDisplayPower(std::unique_ptr<WaylandConnection> connection);
