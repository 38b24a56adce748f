#pragma once
// What the server holds about windows we only look at (another program's windows, the root):
// properties and map state, kept from the property and structure events selected on them, so
// that looking again every 100 ms costs no round trip while nothing changes.
#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace window {

// A property read from the server as 32-bit items (Xlib hands them over as longs); empty when
// the window, the property or that type is missing.
std::vector<unsigned long> read_property_longs(Display* display, Window window, Atom property,
                                               Atom type);

class x11_window_cache_t {
public:
    // root's property events are already selected by the window system.
    x11_window_cache_t(Display* display, Window root, Atom net_wm_name);

    // Starts following window (adds property and structure events to what we select on it);
    // false when the window is gone. Never for our own windows: their state is kept apart.
    bool follow(Window window);
    // Followed and not destroyed, as far as the events that reached us tell.
    bool alive(Window window);
    // Its class or title changed since it was last followed.
    bool renamed(Window window);

    // A property as 32-bit items, read from the server only when it changed since the last read;
    // type as XGetWindowProperty takes it. Only for followed windows.
    const std::vector<unsigned long>& longs(Window window, Atom property, Atom type);
    // IsUnmapped, IsUnviewable or IsViewable, as the last map events left it.
    int map_state(Window window);

    // Forgets what an event says has changed; every event of the display comes here.
    void note(const XEvent& event);

private:
    struct followed_t {
        int map_state = IsUnmapped;
        bool renamed = false;
        std::map<std::pair<Atom, Atom>, std::vector<unsigned long>> properties;
    };

    // Notes the events that reached the connection but not yet the loop, without a round trip.
    void catch_up();
    static Bool note_queued(Display* display, XEvent* event, XPointer cache);

    Display* display_;
    Window root_;
    Atom net_wm_name_;
    std::map<Window, followed_t> followed_;
};

}  // namespace window
