// The X11 window system's connection, loop and the events of our own windows.
#include "platform/window/x11_window_system.hpp"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <stdexcept>

#include "foundation/log_format.hpp"
#include "platform/window/status_notifier_tray.hpp"
#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_keys.hpp"
#include "platform/window/x11_painter.hpp"
#include "platform/window/x11_tray.hpp"

namespace window {
namespace {

// Presses this close in time and place count as a double (or triple) click.
constexpr Time multi_click_ms = 500;
// Largest distance in pixels along each axis, in root coordinates, between presses of one
// multi-click.
constexpr int multi_click_distance = 4;
// Delta for one wheel notch: positive for buttons 4 and 6, negative for 5 and 7.
constexpr int wheel_notch = 120;

std::uint32_t modifiers_from_state(unsigned int state) {
    std::uint32_t modifiers = 0;
    // State bits not listed here, such as Mod3, Mod5 and the wheel buttons, add no flag.
    const std::pair<unsigned int, std::uint32_t> map[] = {{ShiftMask, mod_shift},
                                                          {ControlMask, mod_control},
                                                          {Mod1Mask, mod_alt},
                                                          {Mod4Mask, mod_super},
                                                          {LockMask, mod_caps_lock},
                                                          {Mod2Mask, mod_num_lock},
                                                          {Button1Mask, mod_left_button},
                                                          {Button2Mask, mod_middle_button},
                                                          {Button3Mask, mod_right_button}};
    for (const auto& [mask, modifier] : map) {
        if (state & mask) {
            modifiers |= modifier;
        }
    }
    return modifiers;
}

}  // namespace

x11_window_system_t::x11_window_system_t(logger::log_fn_t log, const std::string& display_name)
    : log_(std::move(log)) {
    // The handler is installed before the connection opens, so errors from the first requests
    // reach it.
    install_x11_error_handler();
    display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display_ == nullptr) {
        // An empty name means the DISPLAY environment variable, and the message then names no
        // display.
        throw std::runtime_error("cannot open X display " + display_name);
    }
    // Registered with this object as its argument. The post connection, opened in post_message,
    // uses the same handler.
    XSetIOErrorExitHandler(display_, &x11_window_system_t::on_connection_lost, this);
    display_name_ = DisplayString(display_);
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    atoms_ = x11_atoms_t(display_);
    // Property events on the root report _NET_ACTIVE_WINDOW changes and feed the cache, which is
    // created after this selection on the assumption that it is already made.
    XSelectInput(display_, root_, PropertyChangeMask | StructureNotifyMask);
    cache_.emplace(display_, root_, atoms_.net_wm_name);
    int randr_error_base = 0;
    // RandR screen changes are selected only when the extension exists.
    if (XRRQueryExtension(display_, &randr_event_base_, &randr_error_base)) {
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
    }
    // With an empty string, Xlib takes the input method modifiers from the XMODIFIERS environment
    // variable.
    XSetLocaleModifiers("");
    // A null input method is allowed. Windows then have no input context, and key text comes from
    // XLookupString.
    input_method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    // These helpers hold a reference to this object, so they are created after the connection is
    // set up and destroyed before it closes.
    painter_ = std::make_unique<x11_painter_t>(*this);
    tray_ = std::make_unique<x11_tray_t>(*this, log_);
    status_notifier_tray_ = std::make_unique<status_notifier_tray_t>(
        loop(), [this](handle_t owner, const event_t& event) { dispatch(owner, event); }, log_);
    // Both descriptor readiness and the hook run before each wait drain the queue, so events Xlib
    // has already read are not left behind.
    loop().watch(ConnectionNumber(display_), [this] { drain_events(); });
    loop().set_before_wait([this] { drain_events(); });
}

x11_window_system_t::~x11_window_system_t() {
    // The loop stops calling into this object before anything is torn down.
    loop().unwatch(ConnectionNumber(display_));
    loop().set_before_wait(nullptr);
    // destroy_window erases the entry, so the loop takes begin() again each time until none
    // remain.
    while (!windows_.empty()) {
        destroy_window(windows_.begin()->first);
    }
    status_notifier_tray_.reset();
    tray_.reset();
    painter_.reset();
    for (const auto& [shape, cursor] : cursors_) {
        XFreeCursor(display_, cursor);
    }
    if (input_method_ != nullptr) {
        XCloseIM(input_method_);
    }
    XCloseDisplay(display_);
    // Posters on other threads use this connection under the same mutex.
    std::lock_guard lock(post_mutex_);
    if (post_display_ != nullptr) {
        XCloseDisplay(post_display_);
    }
}

x11_window_system_t::own_window_t* x11_window_system_t::own(handle_t window) {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : &found->second;
}

void x11_window_system_t::set_raw_handler(Window window, raw_handler_t handler) {
    if (handler) {
        // An empty handler removes the entry instead of storing it.
        raw_handlers_[window] = std::move(handler);
    } else {
        raw_handlers_.erase(window);
    }
}

// Returns false when the handle is not ours or has no procedure, and otherwise the procedure's
// answer.
bool x11_window_system_t::dispatch(handle_t window, const event_t& event) {
    auto* state = own(window);
    if (state == nullptr || !state->proc) {
        return false;
    }
    // The procedure may destroy its window while it runs.
    auto proc = state->proc;
    return proc(window, event);
}

// May be called from any thread. live_ and the post connection are guarded by post_mutex_.
bool x11_window_system_t::post_message(handle_t window, std::uint32_t message, std::uint32_t wparam,
                                       std::uint32_t lparam) {
    std::lock_guard lock(post_mutex_);
    if (live_.count(window) != 0) {
        // For our own windows the message becomes a task run on the loop thread. A window
        // destroyed before then gets nothing, since dispatch finds no state.
        post_task([this, window, message, wparam, lparam] {
            dispatch(window, message_event(message, wparam, lparam));
        });
        return true;
    }
    // Another program's window: a client message over a connection only posters use, since
    // the loop thread owns the main one.
    if (post_display_ == nullptr) {
        // Opened on first use and kept for later posts.
        post_display_ = XOpenDisplay(display_name_.c_str());
        if (post_display_ == nullptr) {
            return false;
        }
        XSetIOErrorExitHandler(post_display_, &x11_window_system_t::on_connection_lost, this);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Atoms are server-wide, so the value interned here matches atoms_.posted_message on the main
    // connection.
    event.xclient.message_type = XInternAtom(post_display_, posted_message_atom, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(message);
    event.xclient.data.l[1] = static_cast<long>(wparam);
    event.xclient.data.l[2] = static_cast<long>(lparam);
    // A target window that no longer exists turns into false instead of an error reaching the
    // global handler.
    x11_error_trap_t trap(post_display_);
    XSendEvent(post_display_, window, False, NoEventMask, &event);
    return trap.sync() == Success;
}

void x11_window_system_t::on_connection_lost(Display*, void* system) {
    auto* self = static_cast<x11_window_system_t*>(system);
    // exchange lets only the first loss act, even when both connections report it.
    if (self->connection_lost_.exchange(true)) {
        return;
    }
    // The windows went with the server; the client leaves the loop and quits in order, instead
    // of Xlib ending the process with Chromium and its profile left behind.
    log_format(self->log_, logger::level_t::error, "the X display %s is gone, quitting",
               self->display_name_);
    self->quit(0);
}

void x11_window_system_t::drain_events() {
    // Xlib keeps an event it has read back while a request sent before it is not known to be
    // answered; the loop would then sleep on a quiet descriptor with the event inside. So no
    // request is left unanswered before the loop waits.
    // A lost connection answers nothing: there is nothing to wait for.
    do {
        while (!connection_lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle_event(event);
        }
    } while (!connection_lost_ && sync_if_unanswered(display_));
}

void x11_window_system_t::handle_event(XEvent& event) {
    // The cache sees every event first, including those the input method filters and those for
    // windows not handled below.
    cache_->note(event);
    if (XFilterEvent(&event, None)) {
        return;  // the input method took it
    }
    if (randr_event_base_ != 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
        // Updates Xlib's record of the screen size, which DisplayWidth and DisplayHeight in
        // desktop_rect read.
        XRRUpdateConfiguration(&event);
        return;
    }
    if (event.xany.window == root_) {
        handle_root_event(event);
        return;
    }
    if (auto raw = raw_handlers_.find(event.xany.window); raw != raw_handlers_.end()) {
        // A copy runs, since the handler may remove itself.
        auto handler = raw->second;
        handler(event);
        return;
    }
    // Events for windows that are neither the root, nor registered raw, nor ours are dropped here
    // after the cache has seen them.
    if (auto* state = own(static_cast<handle_t>(event.xany.window))) {
        handle_own_event(static_cast<handle_t>(event.xany.window), *state, event);
    }
}

void x11_window_system_t::handle_root_event(XEvent& event) {
    // Key presses reported on the root go to hotkey handling, MANAGER messages to the X11 tray,
    // and active window changes to note_active.
    if (event.type == KeyPress) {
        handle_hotkey(event.xkey);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms_.manager) {
        tray_->on_manager(event.xclient);
    } else if (event.type == PropertyNotify && event.xproperty.atom == atoms_.net_active_window) {
        note_active(foreground_window());
    }
}

void x11_window_system_t::note_active(handle_t now) {
    // Windows of other programs count as 0. Two foreign windows in a row therefore produce no
    // event.
    if (own(now) == nullptr) {
        now = 0;
    }
    if (now == active_) {
        return;
    }
    const handle_t old = active_;
    // active_ changes before any dispatch. The activated event is skipped if the deactivated
    // procedure caused another change meanwhile.
    active_ = now;
    event_t out;
    if (old != 0) {
        out.kind = event_kind_t::deactivated;
        dispatch(old, out);
    }
    if (now != 0 && active_ == now) {
        out.kind = event_kind_t::activated;
        dispatch(now, out);
    }
}

void x11_window_system_t::handle_own_event(handle_t handle, own_window_t& own, XEvent& event) {
    event_t out;
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                painter_->repaint(handle);
            }
            return;
        case ConfigureNotify: {
            const rect_t old = own.rect;
            // The rectangle is asked again through window_rect instead of taken from the event,
            // and moved is sent before resized, both carrying the new rect.
            own.rect = window_rect(handle);
            out.rect = own.rect;
            const rect_t now = own.rect;
            if (old.left != now.left || old.top != now.top) {
                out.kind = event_kind_t::moved;
                dispatch(handle, out);  // may destroy the window: own is not used after this
            }
            // this->own is the lookup method, since the parameter own hides it.
            if ((old.width() != now.width() || old.height() != now.height()) &&
                this->own(handle) != nullptr) {
                out.kind = event_kind_t::resized;
                dispatch(handle, out);
            }
            return;
        }
        case MapNotify:
        case UnmapNotify:
        case PropertyNotify:
            // Among property changes, only WM_STATE and _NET_WM_STATE can change the minimized
            // state.
            if (event.type == PropertyNotify && event.xproperty.atom != atoms_.wm_state &&
                event.xproperty.atom != atoms_.net_wm_state) {
                return;
            }
            if (event.type != PropertyNotify) {
                own.mapped = event.type == MapNotify;
            }
            update_shown_state(handle, own);
            return;
        case FocusIn:
        case FocusOut:
            // Focus moved by grabs, or reported for the pointer or a child window, is no change of
            // this top-level's focus.
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
                event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) {
                return;
            }
            if (auto ic = input_contexts_.find(handle); ic != input_contexts_.end()) {
                // The input context follows window focus so that the input method composes for the
                // focused window.
                event.type == FocusIn ? XSetICFocus(ic->second) : XUnsetICFocus(ic->second);
            }
            // Without a window manager nobody keeps _NET_ACTIVE_WINDOW: the focused window is
            // the active one.
            if (!window_manager_running()) {
                note_active(event.type == FocusIn ? handle : 0);
            }
            // The window may have been destroyed by the activation events just sent.
            if (this->own(handle) != nullptr) {
                out.kind = event.type == FocusIn ? event_kind_t::focus_in : event_kind_t::focus_out;
                dispatch(handle, out);
            }
            return;
        case ButtonPress:
        case ButtonRelease:
            handle_button(handle, own, event.xbutton);
            return;
        case MotionNotify:
            out.kind = event_kind_t::mouse_move;
            out.point = {event.xmotion.x, event.xmotion.y};
            out.screen_point = {event.xmotion.x_root, event.xmotion.y_root};
            out.modifiers = modifiers_from_state(event.xmotion.state);
            dispatch(handle, out);
            return;
        case LeaveNotify:
            // Leaves caused by grabs and ungrabs are not reported.
            if (event.xcrossing.mode == NotifyNormal) {
                out.kind = event_kind_t::mouse_leave;
                out.point = {event.xcrossing.x, event.xcrossing.y};
                out.screen_point = {event.xcrossing.x_root, event.xcrossing.y_root};
                out.modifiers = modifiers_from_state(event.xcrossing.state);
                dispatch(handle, out);
            }
            return;
        case KeyPress:
        case KeyRelease:
            handle_key(handle, event.xkey);
            return;
        case ClientMessage:
            handle_client_message(handle, event.xclient);
            return;
        default:
            return;
    }
}

void x11_window_system_t::update_shown_state(handle_t handle, own_window_t& own) {
    const bool was_minimized = own.minimized;
    const bool was_visible = own.visible;
    own.minimized = is_minimized(handle);
    // For example, a window the window manager iconifies reads as minimized, then hidden, in that
    // order.
    own.visible = own.mapped && !own.minimized;
    event_t out;
    if (own.minimized != was_minimized) {
        out.kind = own.minimized ? event_kind_t::minimized : event_kind_t::restored;
        dispatch(handle, out);
    }
    // The procedure may have destroyed the window: own is looked up again first.
    if (this->own(handle) != nullptr && own.visible != was_visible) {
        out.kind = own.visible ? event_kind_t::shown : event_kind_t::hidden;
        dispatch(handle, out);
    }
}

void x11_window_system_t::handle_button(handle_t handle, own_window_t& own,
                                        const XButtonEvent& button) {
    event_t out;
    out.point = {button.x, button.y};
    out.screen_point = {button.x_root, button.y_root};
    out.modifiers = modifiers_from_state(button.state);
    // Buttons 4 and 5 scroll vertically and 6 and 7 horizontally. For example, a press of button 5
    // gives wheel_dy = -120.
    if (button.button >= 4 && button.button <= 7) {
        if (button.type != ButtonPress) {
            return;  // a wheel notch is one press and its release
        }
        out.kind = event_kind_t::wheel;
        const int notch = (button.button == 4 || button.button == 6) ? wheel_notch : -wheel_notch;
        (button.button <= 5 ? out.wheel_dy : out.wheel_dx) = notch;
        dispatch(handle, out);
        return;
    }
    out.button = button.button == 1   ? mouse_button_t::left
                 : button.button == 2 ? mouse_button_t::middle
                 : button.button == 3 ? mouse_button_t::right
                                      : mouse_button_t::none;
    if (out.button == mouse_button_t::none) {
        return;
    }
    if (button.type == ButtonPress) {
        // Same button, within 500 ms and 4 pixels on each axis. For example, a press at (100, 100)
        // at time 1000 and one at (103, 101) at time 1300 make click_count 2.
        const bool again =
            out.button == own.last_press_button &&
            button.time - own.last_press_time <= multi_click_ms &&
            std::abs(button.x_root - own.last_press_point.x) <= multi_click_distance &&
            std::abs(button.y_root - own.last_press_point.y) <= multi_click_distance;
        own.click_count = again ? own.click_count + 1 : 1;
        own.last_press_time = button.time;
        own.last_press_point = out.screen_point;
        own.last_press_button = out.button;
        out.kind = event_kind_t::button_down;
    } else {
        out.kind = event_kind_t::button_up;
    }
    // A release carries the count of its press.
    out.click_count = own.click_count;
    dispatch(handle, out);
}

void x11_window_system_t::handle_key(handle_t handle, XKeyEvent& key) {
    // X reports auto-repeat as a release and a press with the same keycode and time. Such a
    // release is swallowed, and the following press is marked as a repeat.
    if (key.type == KeyRelease && XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(display_, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode &&
            next.xkey.time == key.time) {
            repeating_keycode_ = key.keycode;  // auto-repeat: the press follows at once
            return;
        }
    }
    event_t out;
    out.point = {key.x, key.y};
    out.screen_point = {key.x_root, key.y_root};
    out.modifiers = modifiers_from_state(key.state);
    out.native_code = key.keycode;
    // Keycode 0 comes from input method commits, which produce only text below.
    if (key.keycode != 0) {
        // Index 0 is the key's unshifted symbol, so the key code ignores Shift.
        out.key_code = key_code_from_keysym(XLookupKeysym(&key, 0));
        // The symbol the layout gives the key with its modifiers ("!" for Shift+1), which names
        // keys that have no name of their own. Read without the input method, which it
        // leaves untouched.
        char symbol[8];
        XKeyEvent plain = key;
        // Shift and Lock stay in the state, so the lookup yields the shifted character.
        plain.state &= ~static_cast<unsigned>(ControlMask | Mod1Mask | Mod4Mask);
        if (XLookupString(&plain, symbol, sizeof symbol, nullptr, nullptr) == 1 &&
            symbol[0] > 0x20 && symbol[0] < 0x7F) {
            out.text.assign(1, symbol[0]);
        }
        out.kind = key.type == KeyPress ? event_kind_t::key_down : event_kind_t::key_up;
        out.auto_repeat = key.type == KeyPress && repeating_keycode_ == key.keycode;
        // A fresh press or any release ends the repeat run.
        if (key.type == KeyRelease || !out.auto_repeat) {
            repeating_keycode_ = 0;
        }
        dispatch(handle, out);
    }
    // Text only follows presses, and only while the key procedure has left the window alive.
    if (key.type != KeyPress || own(handle) == nullptr) {
        return;
    }
    // Text typed, or composed by an input method (which sends it with key code 0).
    char buffer[256];
    KeySym keysym = NoSymbol;
    int length = 0;
    if (auto ic = input_contexts_.find(handle); ic != input_contexts_.end()) {
        Status status = 0;
        // One byte is held back from the buffer size. Statuses other than chars or both, such as a
        // keysym alone or an overflow, give no text.
        length = Xutf8LookupString(ic->second, &key, buffer, sizeof buffer - 1, &keysym, &status);
        if (status != XLookupChars && status != XLookupBoth) {
            length = 0;
        }
    } else {
        length = XLookupString(&key, buffer, sizeof buffer - 1, &keysym, nullptr);
    }
    // Shortcuts with Ctrl, Alt or Super produce no text event.
    if (length <= 0 || (out.modifiers & (mod_control | mod_alt | mod_super)) != 0) {
        return;
    }
    const auto first = static_cast<unsigned char>(buffer[0]);
    if (length == 1 && (first < 0x20 || first == 0x7F)) {
        return;  // Return, Tab, Escape and the like are keys, not text
    }
    event_t text;
    text.kind = event_kind_t::text;
    text.text.assign(buffer, static_cast<std::size_t>(length));
    text.modifiers = out.modifiers;
    text.key_code = out.key_code;
    text.native_code = out.native_code;
    dispatch(handle, text);
}

void x11_window_system_t::handle_client_message(handle_t handle,
                                                const XClientMessageEvent& message) {
    // Messages from post_message to our window over the second connection. The format check makes
    // data.l hold the three 32-bit values.
    if (message.message_type == atoms_.posted_message && message.format == 32) {
        dispatch(handle, message_event(static_cast<std::uint32_t>(message.data.l[0]),
                                       static_cast<std::uint32_t>(message.data.l[1]),
                                       static_cast<std::uint32_t>(message.data.l[2])));
        return;
    }
    if (message.message_type == atoms_.wm_protocols &&
        static_cast<Atom>(message.data.l[0]) == atoms_.wm_delete_window) {
        event_t out;
        out.kind = event_kind_t::close_request;
        // A procedure that leaves the close request unhandled gets the default: the window is
        // destroyed.
        if (!dispatch(handle, out)) {
            destroy_window(handle);
        }
    }
}

bool x11_window_system_t::add_tray_icon(handle_t owner, const tray_icon_t& icon) {
    // The desktop's own tray over D-Bus where it has one, else the X11 system tray.
    return own(owner) != nullptr &&
           (status_notifier_tray_->add(owner, icon) || tray_->add(owner, icon));
}

void x11_window_system_t::remove_tray_icon(handle_t owner, std::uint32_t id) {
    // Both trays are asked, since add may have used either one.
    status_notifier_tray_->remove(owner, id);
    tray_->remove(owner, id);
}

void x11_window_system_t::set_shared_memory_painting(bool on) {
    // Painting mode lives in the painter. This object only forwards to it.
    painter_->set_shared_memory(on);
}

bool x11_window_system_t::shared_memory_painting() const {
    return painter_->shared_memory();
}

}  // namespace window
