// Another program's windows inside ours: found as they are created, taken from the window
// manager before it shows them, and kept at their host's place, size, focus and visibility.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_window_cache.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {

void x11_window_system_t::watch_new_windows(const std::string& class_name,
                                            const std::string& toolkit_instance,
                                            std::function<void(handle_t)> on_new) {
    watched_class_ = class_name;
    toolkit_instance_ = toolkit_instance;
    on_new_window_ = std::move(on_new);
    new_windows_.clear();
    long mask = PropertyChangeMask | StructureNotifyMask;
    if (!class_name.empty()) {
        mask |= SubstructureNotifyMask;  // creations of top-level windows
    }
    XSelectInput(display_, root_, mask);
    XFlush(display_);
}

void x11_window_system_t::consider_new_window(Window window) {
    if (watched_class_.empty() || own(static_cast<handle_t>(window)) != nullptr ||
        window == holder_) {
        return;
    }
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    // Pop-up menus (override-redirect) and input-only helpers are never pages.
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.override_redirect ||
        attributes.c_class != InputOutput) {
        return;
    }
    // Its class may come after its creation: property events tell when. What we select on it
    // already (a window of ours made without our window list, as the tray's) stays selected.
    XSelectInput(display_, window,
                 attributes.your_event_mask | PropertyChangeMask | StructureNotifyMask);
    new_windows_.insert(window);
    try_claim(window);
}

void x11_window_system_t::try_claim(Window window) {
    x11_error_trap_t trap(display_);
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint)) {
        return;  // no class yet
    }
    const bool ours = hint.res_class != nullptr && watched_class_ == hint.res_class;
    // The program's toolkit makes windows of its own (GTK's, with a client leader).
    const bool toolkits = hint.res_name != nullptr && toolkit_instance_ == hint.res_name;
    XFree(hint.res_name);
    XFree(hint.res_class);
    new_windows_.erase(window);
    Window transient_for = 0;
    if (!ours || toolkits || XGetTransientForHint(display_, window, &transient_for) ||
        !read_property_longs(display_, window, atoms_.wm_client_leader, XA_WINDOW).empty()) {
        return;  // another program's, a toolkit's, or a dialog of a window
    }
    if (on_new_window_) {
        auto on_new = on_new_window_;
        on_new(static_cast<handle_t>(window));
    }
}

Window x11_window_system_t::holder() {
    if (holder_ == 0) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = SubstructureRedirectMask;
        holder_ = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask, &attributes);
    }
    return holder_;
}

Window x11_window_system_t::adoption_parent(const adopted_t& adopted) {
    return adopted.host != 0 && own(static_cast<handle_t>(adopted.host)) != nullptr ? adopted.host
                                                                                    : holder();
}

void x11_window_system_t::adopt_window(handle_t host, handle_t foreign) {
    const auto window = static_cast<Window>(foreign);
    new_windows_.erase(window);
    // A host keeps one adopted window: an earlier one goes out of sight.
    if (host != 0) {
        release_adopted(host);
    }
    adopted_t& adopted = adopted_[window];
    adopted.host = host;
    x11_error_trap_t trap(display_);
    XSelectInput(display_, window, PropertyChangeMask | StructureNotifyMask);
    if (own(host) != nullptr) {
        // The host answers its child's own requests to move and show itself.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, host, &attributes);
        XSelectInput(display_, host, attributes.your_event_mask | SubstructureRedirectMask);
        // The focus the window manager gives the host is handed on (WM_TAKE_FOCUS), and the
        // host itself takes none, which would make the page see a blur and a focus per click.
        XWMHints* hints = XGetWMHints(display_, host);
        XWMHints updated = hints != nullptr ? *hints : XWMHints{};
        if (hints != nullptr) {
            XFree(hints);
        }
        updated.flags |= InputHint;
        updated.input = False;
        XSetWMHints(display_, host, &updated);
        Atom protocols[] = {atoms_.wm_delete_window, atoms_.wm_take_focus};
        XSetWMProtocols(display_, host, protocols, 2);
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root_return, &parent, &children, &count)) {
        adopted_.erase(window);
        return;
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (parent == root_ || own(static_cast<handle_t>(parent)) != nullptr || parent == holder_) {
        place_adopted(window);
        return;
    }
    // A window manager holds it in its frame: it lets go of a withdrawn window, which comes back
    // to the root (ReparentNotify) and is placed then.
    XWithdrawWindow(display_, window, screen_);
    XFlush(display_);
}

void x11_window_system_t::place_adopted(Window window) {
    auto found = adopted_.find(window);
    if (found == adopted_.end()) {
        return;
    }
    adopted_t& adopted = found->second;
    const Window parent = adoption_parent(adopted);
    x11_error_trap_t trap(display_);
    XReparentWindow(display_, window, parent, 0, 0);
    adopted.placed = true;
    fit_adopted(window);
    XMapWindow(display_, window);
    if (auto zone = input_zones_.find(static_cast<handle_t>(parent)); zone != input_zones_.end()) {
        XRaiseWindow(display_, zone->second);  // the zone stays above the adopted window
    }
    // A host that took the focus before its window came hands it on now, or its program would
    // give the focus back to the window it had last.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == parent && parent != holder_) {
        XSync(display_, False);  // mapped before it takes the focus
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    XFlush(display_);
}

void x11_window_system_t::fit_adopted(Window window) {
    const auto found = adopted_.find(window);
    if (found == adopted_.end() || !found->second.placed) {
        return;
    }
    const adopted_t& adopted = found->second;
    rect_t place =
        rect_t::from_size(0, 0, std::max(1, adopted.size.width), std::max(1, adopted.size.height));
    if (own(static_cast<handle_t>(adopted.host)) != nullptr) {
        place = window_rect(static_cast<handle_t>(adopted.host));
    }
    x11_error_trap_t trap(display_);
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(std::max(1, place.width())),
                      static_cast<unsigned>(std::max(1, place.height())));
    // Its program learns where it is on the screen, as a window manager would tell a window it
    // moved: menus and lists it opens appear at the right place.
    XEvent configure{};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.display = display_;
    configure.xconfigure.event = window;
    configure.xconfigure.window = window;
    configure.xconfigure.x = place.left;
    configure.xconfigure.y = place.top;
    configure.xconfigure.width = std::max(1, place.width());
    configure.xconfigure.height = std::max(1, place.height());
    configure.xconfigure.above = None;
    configure.xconfigure.override_redirect = False;
    XSendEvent(display_, window, False, StructureNotifyMask, &configure);
}

void x11_window_system_t::release_adopted(handle_t host) {
    for (auto& [window, adopted] : adopted_) {
        if (adopted.host == host) {
            adopted.host = 0;
            adopted.size = extent_t{window_rect(host).width(), window_rect(host).height()};
            if (adopted.placed) {
                x11_error_trap_t trap(display_);
                XReparentWindow(display_, window, holder(), 0, 0);
            }
        }
    }
}

handle_t x11_window_system_t::adopted_window(handle_t host) const {
    for (const auto& [window, adopted] : adopted_) {
        if (adopted.host == host && host != 0) {
            return static_cast<handle_t>(window);
        }
    }
    return 0;
}

void x11_window_system_t::set_adopted_hidden(handle_t foreign, bool hidden) {
    const auto found = adopted_.find(static_cast<Window>(foreign));
    if (found == adopted_.end()) {
        return;
    }
    found->second.hidden = hidden;
    // Nobody manages it now: its state is ours to write, and its program reads it.
    x11_error_trap_t trap(display_);
    const Atom state = atoms_.net_wm_state_hidden;
    XChangeProperty(display_, static_cast<Window>(foreign), atoms_.net_wm_state, XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&state),
                    hidden ? 1 : 0);
    XFlush(display_);
}

bool x11_window_system_t::adopted_hidden(handle_t foreign) const {
    const auto found = adopted_.find(static_cast<Window>(foreign));
    return found != adopted_.end() && found->second.hidden;
}

void x11_window_system_t::set_adopted_size(handle_t foreign, extent_t size) {
    const auto found = adopted_.find(static_cast<Window>(foreign));
    if (found != adopted_.end()) {
        found->second.size = size;
        fit_adopted(found->first);
    }
}

void x11_window_system_t::set_input_zone(handle_t host, const rect_t& zone) {
    if (own(host) == nullptr) {
        return;
    }
    auto found = input_zones_.find(host);
    if (zone.width() <= 0 || zone.height() <= 0) {
        if (found != input_zones_.end()) {
            XDestroyWindow(display_, found->second);
            input_zones_.erase(found);
        }
        return;
    }
    if (found == input_zones_.end()) {
        // An input-only child selects nothing: its events go on to the host, in its coordinates.
        XSetWindowAttributes attributes{};
        const Window window = XCreateWindow(
            display_, host, zone.left, zone.top, static_cast<unsigned>(zone.width()),
            static_cast<unsigned>(zone.height()), 0, 0, InputOnly, CopyFromParent, 0, &attributes);
        found = input_zones_.emplace(host, window).first;
    } else {
        XMoveResizeWindow(display_, found->second, zone.left, zone.top,
                          static_cast<unsigned>(zone.width()),
                          static_cast<unsigned>(zone.height()));
    }
    XMapRaised(display_, found->second);
    XFlush(display_);
}

bool x11_window_system_t::handle_foreign_event(const XEvent& event) {
    const Window window = event.xany.window;
    if (new_windows_.count(window) != 0) {
        if (event.type == DestroyNotify) {
            new_windows_.erase(window);
        } else if (event.type == PropertyNotify || event.type == MapNotify ||
                   event.type == ReparentNotify) {
            try_claim(window);
        }
        // Another program's window is looked at by others here too (tray, players): its events
        // go on to them.
        return adopted_.count(window) != 0;
    }
    const auto found = adopted_.find(window);
    if (found == adopted_.end()) {
        return false;
    }
    if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
        const auto host = static_cast<handle_t>(found->second.host);
        adopted_.erase(found);
        if (own(host) != nullptr) {
            event_t out;
            out.kind = event_kind_t::adopted_gone;
            dispatch(host, out);
        }
    } else if (event.type == ReparentNotify && event.xreparent.window == window) {
        const Window parent = event.xreparent.parent;
        if (parent == root_) {
            place_adopted(window);  // the window manager let go of it
        } else if (parent != adoption_parent(found->second)) {
            // A window manager took it (it handled a request to show it made before we placed
            // it): asked to let go, it gives it back to the root.
            found->second.placed = false;
            x11_error_trap_t trap(display_);
            XWithdrawWindow(display_, window, screen_);
            XFlush(display_);
        }
    }
    return true;
}

bool x11_window_system_t::handle_child_request(const XEvent& event) {
    if (event.type == MapRequest) {
        XMapWindow(display_, event.xmaprequest.window);
        return true;
    }
    if (event.type == ConfigureRequest) {
        // The place we keep it at, whatever it asked for.
        if (adopted_.count(event.xconfigurerequest.window) != 0) {
            fit_adopted(event.xconfigurerequest.window);
        }
        return true;
    }
    return false;
}

}  // namespace window
