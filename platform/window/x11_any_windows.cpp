// What the X11 window system does to any top-level window, ours or another program's: find it,
// read its state as the window manager keeps it, show, move, stack and activate it.
#include <X11/Xatom.h>

#include <optional>

#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// Action values carried in the first field of a _NET_WM_STATE client message, as the EWMH defines
// them.
constexpr long net_wm_state_remove = 0;
constexpr long net_wm_state_add = 1;
// Requests from a pager or taskbar: window managers obey them without focus-stealing rules.
constexpr long source_pager = 2;
// Bit in the flags field of _MOTIF_WM_HINTS saying that the decorations field, the third item, is
// to be read.
constexpr long motif_hints_decorations = 1L << 1;

}  // namespace

// A window the cache follows is answered from the cache with no round trip. Any other window is
// read from the server. Callers here treat an empty result as an absent property.
std::vector<unsigned long> x11_window_system_t::read_longs(Window window, Atom property,
                                                           Atom type) const {
    if (cache_->alive(window)) {
        return cache_->longs(window, property, type);
    }
    return read_property_longs(display_, window, property, type);
}

// The window's _NET_WM_STATE atoms, read through the cache where possible; empty when it has none.
std::vector<Atom> x11_window_system_t::net_states(Window window) const {
    const auto items = read_longs(window, atoms_.net_wm_state, XA_ATOM);
    return {items.begin(), items.end()};
}

bool x11_window_system_t::has_net_state(Window window, Atom state) const {
    const auto states = net_states(window);
    return std::find(states.begin(), states.end(), state) != states.end();
}

// The ICCCM state is the first item of WM_STATE. A window without the property counts as
// withdrawn, and so does one the manager has not taken yet.
long x11_window_system_t::wm_state(Window window) const {
    const auto items = read_longs(window, atoms_.wm_state, atoms_.wm_state);
    return items.empty() ? WithdrawnState : static_cast<long>(items[0]);
}

// A manager counts as running when the root names a check window and the cache agrees to follow
// that window.
bool x11_window_system_t::window_manager_running() const {
    const auto check = read_longs(root_, atoms_.net_supporting_wm_check, XA_WINDOW);
    // Followed, so that asking every 100 ms costs nothing until the manager goes.
    return !check.empty() && cache_->follow(check[0]);
}

// Adds or removes one _NET_WM_STATE atom, and does nothing when the window is gone.
void x11_window_system_t::set_net_state(handle_t window, Atom state, bool on) {
    XWindowAttributes attributes{};
    x11_error_trap_t trap(display_);
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return;
    }
    // A window the manager does not manage yet (or no manager at all) carries its wishes in the
    // property; a managed one asks the manager.
    if (wm_state(window) == WithdrawnState || !window_manager_running()) {
        // Example: the states are {ABOVE, SKIP_TASKBAR}. Removing ABOVE writes {SKIP_TASKBAR}, and
        // adding a state already present writes nothing.
        auto states = net_states(window);
        const bool has = std::find(states.begin(), states.end(), state) != states.end();
        if (has == on) {
            return;
        }
        on ? states.push_back(state) : (void)std::erase(states, state);
        // Xlib takes format-32 property data as an array of C long, hence the copy.
        std::vector<long> items(states.begin(), states.end());
        XChangeProperty(display_, window, atoms_.net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()),
                        static_cast<int>(items.size()));
        return;
    }
    // EWMH request: l[0] is the action, l[1] the state, l[2] a second state (left 0) and l[3] the
    // source. It is sent to the root with both substructure masks so the manager receives it.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms_.net_wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? net_wm_state_add : net_wm_state_remove;
    event.xclient.data.l[1] = static_cast<long>(state);
    event.xclient.data.l[3] = source_pager;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// l[1] is the request's timestamp; CurrentTime leaves it to the manager.
void x11_window_system_t::send_active_window(handle_t window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms_.net_active_window;
    event.xclient.format = 32;
    event.xclient.data.l[0] = source_pager;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Gives the title as UTF-8. It reads _NET_WM_NAME when that has the UTF8_STRING type, up to 4096
// 32-bit units (16 KiB). Otherwise it reads the legacy WM_NAME, converted from its own encoding. A
// gone window reads as empty text.
std::string x11_window_system_t::text(handle_t window) const {
    x11_error_trap_t trap(display_);
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, window, atoms_.net_wm_name, 0, 4096, False, atoms_.utf8_string,
                           &actual_type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        // A property of any other type falls through to WM_NAME.
        if (actual_type == atoms_.utf8_string) {
            return out;
        }
    }
    XTextProperty property{};
    if (XGetWMName(display_, window, &property) != 0 && property.value != nullptr) {
        char** list = nullptr;
        int items = 0;
        // A non-negative result means success, and a positive one counts the characters that could
        // not be converted. Only the first string of the list is kept.
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &items) >= Success &&
            items > 0 && list != nullptr) {
            out = list[0];
            XFreeStringList(list);
        }
        XFree(property.value);
    }
    return out;
}

// _NET_CLIENT_LIST comes first, so managed windows are matched before frames or unmanaged ones. A
// window may appear more than once in the result.
std::vector<Window> x11_window_system_t::client_list() const {
    const auto items = read_longs(root_, atoms_.net_client_list, XA_WINDOW);
    std::vector<Window> windows(items.begin(), items.end());
    // Windows the manager does not list (hidden ones, or no manager): the tree, two levels
    // down, since managers put each client inside a frame.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            windows.push_back(children[i]);
            Window* grandchildren = nullptr;
            unsigned int grandcount = 0;
            // The children of each root child are added too, with no deeper descent.
            if (XQueryTree(display_, children[i], &root, &parent, &grandchildren, &grandcount) !=
                0) {
                windows.insert(windows.end(), grandchildren, grandchildren + grandcount);
                XFree(grandchildren);
            }
        }
        XFree(children);
    }
    return windows;
}

// Returns the first window, in client_list order, whose WM_CLASS class equals class_name and whose
// title equals title; an empty string matches anything, and 0 means nothing matched. A foreign
// window's result is remembered per (class, title) pair until the cache reports that window
// renamed.
handle_t x11_window_system_t::find_window(const std::string& class_name,
                                          const std::string& title) const {
    const auto key = std::make_pair(class_name, title);
    if (auto last = found_.find(key); last != found_.end()) {
        if (!cache_->renamed(last->second)) {
            return static_cast<handle_t>(last->second);
        }
        found_.erase(last);
    }
    x11_error_trap_t trap(display_);
    for (Window window : client_list()) {
        if (!class_name.empty()) {
            XClassHint hint{};
            // A window without WM_CLASS, or one already gone, cannot match a class.
            if (XGetClassHint(display_, window, &hint) == 0) {
                continue;
            }
            const bool same = hint.res_class != nullptr && class_name == hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (!same) {
                continue;
            }
        }
        if (!title.empty() && text(static_cast<handle_t>(window)) != title) {
            continue;
        }
        // Another program's window is followed from now on: found again at no cost while it
        // keeps its names, and its state read from the cache.
        if (windows_.find(window) == windows_.end() && cache_->follow(window)) {
            found_[key] = window;
        }
        return static_cast<handle_t>(window);
    }
    return 0;
}

// Window 0 never exists, and a followed window is alive on the cache's word. Any other window
// costs a round trip, and the trap's sync must also report Success before the answer counts.
bool x11_window_system_t::exists(handle_t window) const {
    if (window == 0) {
        return false;
    }
    if (cache_->alive(window)) {
        return true;
    }
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && trap.sync() == Success;
}

// Our own windows answer with the style they were made with. Another program's window gets one
// derived from its Motif hints, _NET_WM_STATE and _NET_WM_WINDOW_TYPE.
style_t x11_window_system_t::style(handle_t window) const {
    if (auto found = windows_.find(window); found != windows_.end()) {
        return found->second.options.style;
    }
    // A followed window answers from the cache: no errors to catch, no round trip to wait.
    std::optional<x11_error_trap_t> trap;
    if (!cache_->alive(window)) {
        trap.emplace(display_);
    }
    const auto motif = read_longs(window, atoms_.motif_wm_hints, atoms_.motif_wm_hints);
    // A window is decorated unless its hints have at least three items, set the decorations bit
    // and give a zero decorations field. Example: {2, 0, 0} has the bit (2) and decorations 0, so
    // the window is undecorated: a popup with no caption.
    const bool decorated =
        motif.size() < 3 || (motif[0] & motif_hints_decorations) == 0 || motif[2] != 0;
    const auto states = net_states(window);
    const auto has = [&](Atom state) {
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    const auto types = read_longs(window, atoms_.net_wm_window_type, XA_ATOM);
    style_t out;
    out.full_screen = has(atoms_.net_wm_state_fullscreen);
    // Full screen counts as a popup without a caption, whatever the hints say.
    out.caption = decorated && !out.full_screen;
    out.popup = !decorated || out.full_screen;
    out.topmost = has(atoms_.net_wm_state_above);
    // Only the first window type counts, since the EWMH lists types in order of preference.
    out.tool = !types.empty() && types[0] == atoms_.net_wm_window_type_utility;
    // Utility windows and windows that ask to skip the taskbar get no button.
    out.taskbar_button = !out.tool && !has(atoms_.net_wm_state_skip_taskbar);
    return out;
}

// Gives the position of the window's own origin in root coordinates, so the manager's frame is
// left out. A gone window gives an empty rect.
rect_t x11_window_system_t::window_rect(handle_t window) const {
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return {};
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    return rect_t::from_size(x, y, attributes.width, attributes.height);
}

// A window is minimised when its WM_STATE is iconic or its _NET_WM_STATE carries HIDDEN. The trap
// is needed only when the reads go to the server.
bool x11_window_system_t::is_minimized(handle_t window) const {
    std::optional<x11_error_trap_t> trap;
    if (!cache_->alive(window)) {
        trap.emplace(display_);
    }
    return wm_state(window) == IconicState || has_net_state(window, atoms_.net_wm_state_hidden);
}

// Viewable means mapped with every ancestor mapped. For a followed window the cache's map state
// answers.
bool x11_window_system_t::is_viewable(handle_t window) const {
    if (cache_->alive(window)) {
        return cache_->map_state(window) == IsViewable;
    }
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// A window that is mapped but flagged hidden counts as not visible.
bool x11_window_system_t::is_visible(handle_t window) const {
    return is_viewable(window) && !is_minimized(window);
}

// True for a viewable window or one the manager keeps iconic; false for a withdrawn one.
bool x11_window_system_t::is_shown_or_minimized(handle_t window) const {
    if (is_viewable(window)) {
        return true;
    }
    // An iconic window is unmapped but still managed; a hidden one has been withdrawn.
    std::optional<x11_error_trap_t> trap;
    if (!cache_->alive(window)) {
        trap.emplace(display_);
    }
    return wm_state(window) == IconicState;
}

// The initial-state hint counts only when the window goes from withdrawn to mapped. Any other
// hints the window already has are kept.
void x11_window_system_t::map_with_state(handle_t window, long initial_state) {
    if (XWMHints* hints = XGetWMHints(display_, window)) {
        hints->flags |= StateHint;
        hints->initial_state = static_cast<int>(initial_state);
        XSetWMHints(display_, window, hints);
        XFree(hints);
    } else {
        XWMHints fresh{};
        fresh.flags = StateHint;
        fresh.initial_state = static_cast<int>(initial_state);
        XSetWMHints(display_, window, &fresh);
    }
    XMapWindow(display_, window);
}

void x11_window_system_t::show(handle_t window, show_t how) {
    x11_error_trap_t trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return;
    }
    const bool minimized = is_minimized(window);
    // Withdrawn means unmapped and not iconic.
    const bool withdrawn = attributes.map_state == IsUnmapped && !minimized;
    const auto* state = own(window);
    // Other programs' windows may always be activated. Ours may not when they were made
    // no-activate or as a child.
    const bool may_activate =
        state == nullptr || !(state->options.style.no_activate || state->options.style.child);
    switch (how) {
        case show_t::hide:
            // XWithdrawWindow unmaps the window and sends the synthetic UnmapNotify that a manager
            // needs to move it to withdrawn.
            XWithdrawWindow(display_, window, screen_);
            return;
        case show_t::show:
        case show_t::show_no_activate:
            if (minimized) {
                return;  // shown in its current state: minimised stays minimised
            }
            if (how == show_t::show_no_activate || !may_activate) {
                // A _NET_WM_USER_TIME of 0 asks the manager not to give the window the focus when
                // it maps.
                const long never = 0;
                XChangeProperty(display_, window, atoms_.net_wm_user_time, XA_CARDINAL, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
                map_with_state(window, NormalState);
                return;
            }
            break;
        case show_t::show_normal:
        case show_t::restore:
            // Restoring drops both maximised states. On a withdrawn window they are written into
            // its property, which the manager reads when it maps the window.
            set_net_state(window, atoms_.net_wm_state_maximized_vert, false);
            set_net_state(window, atoms_.net_wm_state_maximized_horz, false);
            break;
        case show_t::minimize:
            if (withdrawn) {
                // A withdrawn window is mapped straight to iconic, and a managed one is asked to
                // iconify.
                map_with_state(window, IconicState);
            } else {
                XIconifyWindow(display_, window, screen_);
            }
            return;
        case show_t::maximize:
            set_net_state(window, atoms_.net_wm_state_maximized_vert, true);
            set_net_state(window, atoms_.net_wm_state_maximized_horz, true);
            break;
    }
    // Every case that breaks out of the switch ends here: the window is mapped normal, then
    // activated, or only raised if it may not take the focus.
    map_with_state(window, NormalState);
    if (may_activate) {
        set_foreground(window);
    } else {
        XRaiseWindow(display_, window);
    }
}

void x11_window_system_t::move(handle_t window, const rect_t& rect) {
    x11_error_trap_t trap(display_);
    XMoveResizeWindow(display_, window, rect.left, rect.top,
                      static_cast<unsigned>(std::max(1, rect.width())),
                      static_cast<unsigned>(std::max(1, rect.height())));
}

void x11_window_system_t::set_z_order(handle_t window, z_order_t where) {
    x11_error_trap_t trap(display_);
    auto* state = own(window);
    switch (where) {
        case z_order_t::top:
            XRaiseWindow(display_, window);
            break;
        case z_order_t::bottom:
            // Dropping the above state first lets the window go under others.
            set_net_state(window, atoms_.net_wm_state_above, false);
            XLowerWindow(display_, window);
            break;
        case z_order_t::topmost:
            set_net_state(window, atoms_.net_wm_state_above, true);
            XRaiseWindow(display_, window);
            break;
        case z_order_t::not_topmost:
            // Only the state changes here; the stacking stays as it is until something else
            // restacks.
            set_net_state(window, atoms_.net_wm_state_above, false);
            break;
    }
    // Our own windows remember whether they are topmost, and a plain raise leaves that record as
    // it was.
    if (state != nullptr && where != z_order_t::top) {
        state->options.style.topmost = where == z_order_t::topmost;
    }
}

// With a manager running, the request goes through the manager. Without one, the window is raised
// and focused directly.
void x11_window_system_t::set_foreground(handle_t window) {
    x11_error_trap_t trap(display_);
    if (window_manager_running()) {
        send_active_window(window);
        return;
    }
    XRaiseWindow(display_, window);
    XWindowAttributes attributes{};
    // In X, focusing a window that is not viewable is a BadMatch error, so only a viewable window
    // is focused.
    if (XGetWindowAttributes(display_, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
}

// Returns the manager's _NET_WM_ACTIVE_WINDOW, or the input focus when no manager runs. Gives 0
// when nothing has the focus or the focus follows the pointer (PointerRoot).
handle_t x11_window_system_t::foreground_window() const {
    if (window_manager_running()) {
        const auto active = read_longs(root_, atoms_.net_active_window, XA_WINDOW);
        return active.empty() ? 0 : static_cast<handle_t>(active[0]);
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == PointerRoot || focus == None ? 0 : static_cast<handle_t>(focus);
}

}  // namespace window
