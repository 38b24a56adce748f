// The X11 window system's own windows: creation, style, text, cursor, icon, timers, focus.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include <algorithm>

#include "platform/window/status_notifier_tray.hpp"
#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_painter.hpp"
#include "platform/window/x11_tray.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long motif_hints_decorations = 1L << 1;

// Direction code for a pointer-driven move in a _NET_WM_MOVERESIZE request; begin_move_drag sends
// it as the third data item.
constexpr long net_wm_moveresize_move = 8;

// Maps each cursor kind to a glyph of the X cursor font. Wait and progress share the watch, the
// two diagonal sizes use corner glyphs, and any kind not listed falls to the left pointer.
// cursor_t::none never gets here, because set_cursor builds an invisible cursor for it.
unsigned int cursor_shape(cursor_t cursor) {
    switch (cursor) {
        case cursor_t::hand:
            return XC_hand2;
        case cursor_t::ibeam:
            return XC_xterm;
        case cursor_t::wait:
        case cursor_t::progress:
            return XC_watch;
        case cursor_t::cross:
            return XC_crosshair;
        case cursor_t::help:
            return XC_question_arrow;
        case cursor_t::move:
            return XC_fleur;
        case cursor_t::size_we:
            return XC_sb_h_double_arrow;
        case cursor_t::size_ns:
            return XC_sb_v_double_arrow;
        case cursor_t::size_nesw:
            return XC_bottom_left_corner;
        case cursor_t::size_nwse:
            return XC_bottom_right_corner;
        case cursor_t::not_allowed:
            return XC_X_cursor;
        default:
            return XC_left_ptr;
    }
}

}  // namespace

// Builds the X window, sets its window-manager properties, records it in windows_ and live_, then
// applies title, style and visibility. The windows_ entry must exist before set_text and
// apply_style run, since apply_style fetches it with at(), which throws if it is missing.
handle_t x11_window_system_t::create_window(const window_options_t& options, window_proc_t proc) {
    own_window_t state;
    state.options = options;
    state.proc = std::move(proc);
    XVisualInfo visual_info{};
    // An ARGB window needs a 32-bit TrueColor visual and a colormap made for it, since the default
    // colormap fits only the default visual. Without such a visual the window falls back to the
    // default depth, while options.argb stays set for the painter.
    if (options.argb && XMatchVisualInfo(display_, screen_, 32, TrueColor, &visual_info)) {
        state.visual = visual_info.visual;
        state.depth = 32;
        state.colormap = XCreateColormap(display_, root_, state.visual, AllocNone);
    } else {
        state.visual = DefaultVisual(display_, screen_);
        state.depth = DefaultDepth(display_, screen_);
        state.colormap = DefaultColormap(display_, screen_);
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = state.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;  // our painting covers the window; no flash of colour
    attributes.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                            FocusChangeMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask |
                            KeyReleaseMask;
    const rect_t& rect = options.rect;
    // X rejects zero-sized windows, so each side is at least 1: a rect 0 wide is created 1 wide,
    // while the size hints below still carry the rect's own size.
    const Window window = XCreateWindow(
        display_, root_, rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.width())),
        static_cast<unsigned>(std::max(1, rect.height())), 0, state.depth, InputOutput,
        state.visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    if (window == 0) {
        return 0;
    }
    const auto handle = static_cast<handle_t>(window);
    // Our coordinates are the client area's: StaticGravity keeps a frame from shifting them,
    // and a user position keeps the window manager from placing the window elsewhere.
    XSizeHints size_hints{};
    // Both the user and program position and size flags are set, plus gravity, so the manager
    // keeps the given geometry.
    size_hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    size_hints.x = rect.left;
    size_hints.y = rect.top;
    size_hints.width = rect.width();
    size_hints.height = rect.height();
    size_hints.win_gravity = StaticGravity;
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    // No-activate and child windows tell the manager they take no keyboard input, so it does not
    // focus them.
    wm_hints.input = (options.style.no_activate || options.style.child) ? False : True;
    wm_hints.initial_state = NormalState;
    // Class falls back to a fixed default. The instance name is its lowercase copy, e.g. "MyApp"
    // becomes "myapp".
    std::string class_name = options.class_name.empty() ? "Skivora" : options.class_name;
    std::string instance_name = class_name;
    std::transform(instance_name.begin(), instance_name.end(), instance_name.begin(), ::tolower);
    // The hint points into the two local strings, which outlive the XSetWMProperties call that
    // reads them.
    XClassHint class_hint{instance_name.data(), class_name.data()};
    XSetWMProperties(display_, window, nullptr, nullptr, nullptr, 0, &size_hints, &wm_hints,
                     &class_hint);
    // With WM_DELETE_WINDOW the manager sends a client message on close instead of killing the
    // connection.
    Atom protocols[] = {atoms_.wm_delete_window};
    XSetWMProtocols(display_, window, protocols, 1);
    // Format-32 properties are passed to Xlib as arrays of long, hence the long copy of the pid.
    const long pid = getpid();
    XChangeProperty(display_, window, atoms_.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (options.owner != 0) {
        XSetTransientForHint(display_, window, options.owner);
    }
    state.rect = rect;
    windows_.emplace(handle, std::move(state));
    {
        // post_message runs on other threads and checks handles in live_, so it changes only under
        // post_mutex_.
        std::lock_guard lock(post_mutex_);
        live_.insert(handle);
    }
    if (input_method_ != nullptr) {
        XIC ic = XCreateIC(input_method_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                           XNClientWindow, window, XNFocusWindow, window, nullptr);
        if (ic != nullptr) {
            input_contexts_[handle] = ic;
        }
    }
    set_text(handle, options.title);
    apply_style(handle, windows_.at(handle));
    // A no-activate style makes the first show leave the active window as it is.
    if (options.visible) {
        show(handle, options.style.no_activate ? show_t::show_no_activate : show_t::show);
    }
    return handle;
}

// Tears down everything tied to the window before the X window goes. The destroying flag makes a
// nested call from the procedure return at once. The procedure gets the destroyed event while the
// window, its timers and its input context are already released but the X window still exists.
void x11_window_system_t::destroy_window(handle_t window) {
    auto* state = own(window);
    if (state == nullptr || state->destroying) {
        return;  // a procedure destroying its window on being destroyed changes nothing
    }
    state->destroying = true;
    for (const auto& [id, timer] : state->timers) {
        loop().remove_timer(timer);
    }
    // Each of this window's hotkey grabs on the root is released before its entries are erased.
    for (const auto& hotkey : hotkeys_) {
        if (hotkey.window == window) {
            XUngrabKey(display_, hotkey.keycode, AnyModifier, root_);
        }
    }
    std::erase_if(hotkeys_, [window](const hotkey_t& hotkey) { return hotkey.window == window; });
    tray_->forget_owner(window);
    status_notifier_tray_->forget_owner(window);
    painter_->forget(window);
    // Deactivation is sent before the destroyed event, while the window still counts as active.
    if (active_ == window) {
        note_active(0);
    }
    event_t destroyed;
    destroyed.kind = event_kind_t::destroyed;
    dispatch(window, destroyed);
    if (auto ic = input_contexts_.find(window); ic != input_contexts_.end()) {
        XDestroyIC(ic->second);
        input_contexts_.erase(ic);
    }
    // Looked up again after the procedure ran, since it may have called back into the window
    // system.
    state = own(window);
    // Only a colormap created for an ARGB visual is freed; the default one belongs to the screen.
    if (state != nullptr && state->colormap != DefaultColormap(display_, screen_)) {
        XFreeColormap(display_, state->colormap);
    }
    XDestroyWindow(display_, window);
    // Erased from live_ last, under the lock, after the X window is already destroyed.
    windows_.erase(window);
    std::lock_guard lock(post_mutex_);
    live_.erase(window);
}

void x11_window_system_t::apply_style(handle_t window, own_window_t& own) {
    const style_t& style = own.options.style;
    // Motif hints are five longs; only the decorations flag is set, and decorations 1 keeps the
    // frame while 0 removes it.
    const long motif[5] = {motif_hints_decorations, 0, style.caption ? 1 : 0, 0, 0};
    XChangeProperty(display_, window, atoms_.motif_wm_hints, atoms_.motif_wm_hints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    const Atom type =
        style.tool ? atoms_.net_wm_window_type_utility : atoms_.net_wm_window_type_normal;
    XChangeProperty(display_, window, atoms_.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    // Existing hints are read back so the initial state set at creation survives; if none are set,
    // the input hint stays unchanged.
    if (XWMHints* hints = XGetWMHints(display_, window)) {
        hints->flags |= InputHint;
        hints->input = (style.no_activate || style.child) ? False : True;
        XSetWMHints(display_, window, hints);
        XFree(hints);
    }
    // Tool and child windows skip taskbar and pager even with taskbar_button set.
    const bool skip_taskbar = style.tool || style.child || !style.taskbar_button;
    const std::pair<Atom, bool> wanted[] = {
        {atoms_.net_wm_state_above, style.topmost},
        {atoms_.net_wm_state_fullscreen, style.full_screen},
        {atoms_.net_wm_state_skip_taskbar, skip_taskbar},
        {atoms_.net_wm_state_skip_pager, skip_taskbar},
    };
    for (const auto& [state, on] : wanted) {
        set_net_state(window, state, on);
    }
}

// The whole style is replaced and every property rewritten; windows not ours are ignored.
void x11_window_system_t::set_style(handle_t window, const style_t& style) {
    if (auto* state = own(window)) {
        state->options.style = style;
        apply_style(window, *state);
    }
}

// Title is stored only for our windows, but the properties are written on any window. _NET_WM_NAME
// carries UTF-8 for EWMH managers; WM_NAME serves older ones.
void x11_window_system_t::set_text(handle_t window, const std::string& text) {
    if (auto* state = own(window)) {
        state->options.title = text;
    }
    XChangeProperty(display_, window, atoms_.net_wm_name, atoms_.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    char* list[] = {const_cast<char*>(text.c_str())};
    XTextProperty property{};
    // A positive result counts characters that could not be converted; the property is still set
    // then. Only negative results skip it.
    if (Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(display_, window, &property);
        XFree(property.value);
    }
}

// One cursor per kind is created on first use and shared by all our windows through cursors_.
void x11_window_system_t::set_cursor(handle_t window, cursor_t cursor) {
    if (own(window) == nullptr) {
        return;
    }
    auto found = cursors_.find(cursor);
    if (found == cursors_.end()) {
        Cursor made = 0;
        // A 1x1 bitmap with its single bit clear serves as both source and mask, giving a fully
        // transparent cursor. The pixmap is freed at once, as the cursor no longer needs it.
        if (cursor == cursor_t::none) {
            const char empty = 0;
            const Pixmap blank = XCreateBitmapFromData(display_, root_, &empty, 1, 1);
            XColor black{};
            made = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
            XFreePixmap(display_, blank);
        } else {
            made = XCreateFontCursor(display_, cursor_shape(cursor));
        }
        found = cursors_.emplace(cursor, made).first;
    }
    XDefineCursor(display_, window, found->second);
}

void x11_window_system_t::set_icon(handle_t window, const image_t& icon) {
    if (own(window) == nullptr || icon.width <= 0 || icon.height <= 0) {
        return;
    }
    // _NET_WM_ICON: width, height, then straight (not premultiplied) ARGB as longs.
    std::vector<long> data{icon.width, icon.height};
    // Premultiplied pixels become straight ARGB. Alpha 128 with channel 64 gives 64*255/128 = 127;
    // channel 200 would give 398, clamped to 255. Alpha 0 is skipped to avoid dividing by zero,
    // and alpha 255 needs no change.
    for (std::uint32_t pixel : icon.pixels) {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha != 0 && alpha != 255) {
            const auto unpremultiply = [alpha](std::uint32_t channel) {
                return std::min<std::uint32_t>(255, channel * 255 / alpha);
            };
            pixel = (alpha << 24) | (unpremultiply((pixel >> 16) & 0xFF) << 16) |
                    (unpremultiply((pixel >> 8) & 0xFF) << 8) | unpremultiply(pixel & 0xFF);
        }
        data.push_back(static_cast<long>(pixel));
    }
    XChangeProperty(display_, window, atoms_.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
}

void x11_window_system_t::set_round_region(handle_t window, int ellipse_width, int ellipse_height) {
    if (own(window) != nullptr) {
        painter_->set_round_region(window, ellipse_width, ellipse_height);
    }
}

// Visual, depth and the ARGB flag let the painter build an image that matches the window's format.
void x11_window_system_t::paint(handle_t window, const image_view_t& image) {
    if (auto* state = own(window)) {
        painter_->paint(window, image, state->visual, state->depth, state->options.argb);
    }
}

void x11_window_system_t::set_timer(handle_t window, std::uint32_t id,
                                    std::chrono::milliseconds period) {
    auto* state = own(window);
    if (state == nullptr) {
        return;
    }
    // The lambda captures handle and id, not the state pointer, so each tick dispatches through
    // the current windows_ entry.
    kill_timer(window, id);  // setting a timer again restarts it
    state->timers[id] =
        loop().add_timer(period, [this, window, id] { dispatch(window, timer_event(id)); });
}

void x11_window_system_t::kill_timer(handle_t window, std::uint32_t id) {
    auto* state = own(window);
    if (state == nullptr) {
        return;
    }
    if (auto found = state->timers.find(id); found != state->timers.end()) {
        loop().remove_timer(found->second);
        state->timers.erase(found);
    }
}

void x11_window_system_t::set_focus(handle_t window) {
    // The trap absorbs errors from a window that vanishes between the check and the focus call.
    x11_error_trap_t trap(display_);
    if (window == 0) {
        // Window 0 hands focus back to whatever lies under the pointer.
        XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
        return;
    }
    XWindowAttributes attributes{};
    // Focus is set only on a viewable window, since X refuses focus on an unviewable one.
    if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
}

handle_t x11_window_system_t::focus_window() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // Focus on another program's window, on none or on PointerRoot yields 0.
    return windows_.count(static_cast<handle_t>(focus)) != 0 ? static_cast<handle_t>(focus) : 0;
}

bool x11_window_system_t::begin_move_drag(handle_t window, point_t screen_point) {
    if (!window_manager_running()) {
        return false;
    }
    // The window manager takes the pointer over from the press that started the drag.
    XUngrabPointer(display_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms_.net_wm_moveresize;
    event.xclient.format = 32;
    // Data items: root coordinates, move direction, button 1, and source 1 for a normal
    // application. Sent to the root with substructure masks so the manager receives it, then
    // flushed so the drag starts at once.
    event.xclient.data.l[0] = screen_point.x;
    event.xclient.data.l[1] = screen_point.y;
    event.xclient.data.l[2] = net_wm_moveresize_move;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    return true;
}

}  // namespace window
