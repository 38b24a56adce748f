/*
 * Keeps a client-side copy of properties and map state for windows it follows, so repeated queries
 * cost no round trip while nothing changes. follow selects property and structure events on a
 * window and records its map state. note drops cached properties on PropertyNotify and updates map
 * state or forgets the window on structure events. Every query first calls catch_up, which runs
 * note over events already read into Xlib's queue without removing them, so answers are current
 * before the main loop handles those events. The loop later passes the same events to note again,
 * which only sets or invalidates. The root is followed from construction and never forgotten.
 */
#include "platform/window/x11_window_cache.hpp"

#include <X11/Xatom.h>

#include "platform/window/x11_error_trap.hpp"

namespace window {

std::vector<unsigned long> read_property_longs(Display* display, Window window, Atom property,
                                               Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Reads at most 1024 items from offset 0, without deleting the property. Any format other than
    // 32 gives an empty vector.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* first = reinterpret_cast<const unsigned long*>(data);
            items.assign(first, first + count);
        }
        XFree(data);
    }
    return items;
}

x11_window_cache_t::x11_window_cache_t(Display* display, Window root, Atom net_wm_name)
    : display_(display), root_(root), net_wm_name_(net_wm_name) {
    // The root counts as followed and viewable from the start, and its events are selected by the
    // window system.
    followed_[root_].map_state = IsViewable;
}

bool x11_window_cache_t::alive(Window window) {
    catch_up();
    return followed_.contains(window);
}

bool x11_window_cache_t::renamed(Window window) {
    catch_up();
    const auto found = followed_.find(window);
    // A window not followed counts as renamed, so callers treat it as unknown.
    return found == followed_.end() || found->second.renamed;
}

bool x11_window_cache_t::follow(Window window) {
    // Following again costs no request and starts a fresh renamed period.
    if (auto found = followed_.find(window); found != followed_.end()) {
        found->second.renamed = false;
        return true;
    }
    // The trap collects errors from the requests below so a window destroyed meanwhile yields
    // false, not a fatal error.
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return false;
    }
    // Keeps whatever else we already select on it (a tray manager's structure, say).
    XSelectInput(display_, window,
                 attributes.your_event_mask | PropertyChangeMask | StructureNotifyMask);
    // sync makes a BadWindow from XSelectInput show up here.
    if (trap.sync() != Success) {
        return false;
    }
    // Read after selecting: any later change comes as an event.
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return false;
    }
    followed_[window].map_state = attributes.map_state;
    return true;
}

const std::vector<unsigned long>& x11_window_cache_t::longs(Window window, Atom property,
                                                            Atom type) {
    catch_up();
    auto& properties = followed_[window].properties;
    // Readings are keyed by property and type, so the same property read as two types is cached
    // twice.
    const auto key = std::make_pair(property, type);
    if (auto found = properties.find(key); found != properties.end()) {
        return found->second;
    }
    // A window destroyed meanwhile answers with an error the handler records; its destroy
    // event then forgets it.
    return properties[key] = read_property_longs(display_, window, property, type);
}

int x11_window_cache_t::map_state(Window window) {
    catch_up();
    const auto found = followed_.find(window);
    return found == followed_.end() ? IsUnmapped : found->second.map_state;
}

void x11_window_cache_t::note(const XEvent& event) {
    const auto found = followed_.find(event.xany.window);
    if (found == followed_.end()) {
        return;
    }
    followed_t& window = found->second;
    // Structure events about a followed window's children (when something of ours selects
    // them too) carry the parent as their window: only the window's own count.
    switch (event.type) {
        case PropertyNotify: {
            const Atom atom = event.xproperty.atom;
            // Every cached reading of the changed atom is dropped, whatever type it was read as,
            // and the next longs call reads it again.
            std::erase_if(window.properties,
                          [atom](const auto& item) { return item.first.first == atom; });
            // Stays set until follow clears it.
            window.renamed =
                window.renamed || atom == XA_WM_CLASS || atom == XA_WM_NAME || atom == net_wm_name_;
            return;
        }
        case MapNotify:
            if (event.xmap.window == event.xany.window) {
                window.map_state = IsViewable;
            }
            return;
        case UnmapNotify:
            if (event.xunmap.window == event.xany.window) {
                window.map_state = IsUnmapped;
            }
            return;
        case DestroyNotify:
            // The root's entry survives even its own destroy event.
            if (event.xdestroywindow.window == event.xany.window && found->first != root_) {
                followed_.erase(found);
            }
            return;
        default:
            return;
    }
}

void x11_window_cache_t::catch_up() {
    // When the queue is empty, this pulls events already waiting on the connection into it,
    // without flushing output or waiting.
    XEventsQueued(display_, QueuedAfterReading);
    XEvent unused{};
    // The predicate notes each queued event and takes none: the loop still handles them all.
    XCheckIfEvent(display_, &unused, note_queued, reinterpret_cast<XPointer>(this));
}

Bool x11_window_cache_t::note_queued(Display*, XEvent* event, XPointer cache) {
    reinterpret_cast<x11_window_cache_t*>(cache)->note(*event);
    // False keeps the event in the queue.
    return False;
}

}  // namespace window
