/*
 * Keeps every window in memory as a map from handle to state, so the window system's behaviour
 * holds without a display: showing, minimising, maximising, a Z order with a topmost band,
 * foreground and focus, timers run by the event loop, and painted pixels kept as a frame. Every
 * event reaches a window's procedure through dispatch, and a procedure may destroy its window
 * while it runs, so methods look the window up again after each dispatch before touching its
 * state. The live_ set mirrors the keys of windows_ under live_mutex_ so that post_message can
 * test existence from another thread; every other member reads windows_ without that lock.
 */
#include "platform/window/headless_window_system.hpp"

#include <algorithm>

namespace window {

headless_window_system_t::headless_window_system_t(logger::log_fn_t log, headless_config_t config)
    : log_(std::move(log)), config_(std::move(config)) {}

// The pointer goes into the map node, so it stays valid until that window's entry is erased, even
// while other windows are added or removed.
headless_window_system_t::window_state_t* headless_window_system_t::find(handle_t window) {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : &found->second;
}

const headless_window_system_t::window_state_t* headless_window_system_t::find(
    handle_t window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : &found->second;
}

// Returns false when the window is unknown or has no procedure, otherwise whatever the procedure
// returns.
bool headless_window_system_t::dispatch(handle_t window, event_t event) {
    auto* state = find(window);
    if (state == nullptr || !state->proc) {
        return false;
    }
    // The procedure may destroy the window (and with it this copy's owner) while it runs.
    auto proc = state->proc;
    return proc(window, event);
}

void headless_window_system_t::dispatch_rect(handle_t window, event_kind_t kind) {
    event_t event;
    event.kind = kind;
    // The rectangle is read at dispatch time, so moved and resized events carry the window's
    // current rectangle.
    event.rect = window_rect(window);
    dispatch(window, event);
}

bool headless_window_system_t::post_message(handle_t window, std::uint32_t message,
                                            std::uint32_t wparam, std::uint32_t lparam) {
    {
        std::lock_guard lock(live_mutex_);
        // Only the existence check takes the lock; dispatch itself runs later, from the posted
        // task.
        if (live_.count(window) == 0) {
            return false;
        }
    }
    // The task looks the window up again when it runs, so a window destroyed after this check
    // simply gets nothing. A true result means queued, not delivered.
    post_task([this, window, message, wparam, lparam] {
        dispatch(window, message_event(message, wparam, lparam));
    });
    return true;
}

handle_t headless_window_system_t::create_window(const window_options_t& options,
                                                 window_proc_t proc) {
    // Handles come from an increasing counter, so a destroyed window's handle is not handed out
    // again while the counter does not wrap.
    const handle_t handle = next_handle_++;
    window_state_t state;
    state.options = options;
    state.proc = std::move(proc);
    state.normal_rect = options.rect;
    windows_.emplace(handle, std::move(state));
    {
        std::lock_guard lock(live_mutex_);
        live_.insert(handle);
    }
    // Pushed to the bottom first only so that raise_in_band has an entry to move; it lands at the
    // top of its band.
    z_order_.push_back(handle);
    raise_in_band(handle);
    // Showing also activates the new window unless its style is no_activate.
    if (options.visible) {
        show(handle, show_t::show);
    }
    return handle;
}

void headless_window_system_t::destroy_window(handle_t window) {
    auto* state = find(window);
    if (state == nullptr || state->destroying) {
        return;  // a procedure destroying its window on being destroyed changes nothing
    }
    // Set before anything is dispatched, so a procedure that destroys its window again from within
    // these events returns at once and the state stays in place until the end.
    state->destroying = true;
    for (const auto& [id, timer] : state->timers) {
        loop().remove_timer(timer);
    }
    for (auto it = hotkeys_.begin(); it != hotkeys_.end();) {
        it = it->second.window == window ? hotkeys_.erase(it) : std::next(it);
    }
    std::erase_if(tray_icons_, [window](const auto& icon) { return icon.second == window; });
    // Unmapped before leave so that topmost_visible does not pick this window to take the
    // foreground back.
    state->mapped = false;
    leave(window);
    event_t destroyed;
    destroyed.kind = event_kind_t::destroyed;
    dispatch(window, destroyed);
    // Its adopted window goes out of sight, as on a display.
    for (auto& [foreign, adopted] : foreign_) {
        if (adopted.host == window) {
            // The foreign window keeps the host's size at destruction, which adopted_size then
            // reports while it is out of sight.
            adopted.size = {state->options.rect.width(), state->options.rect.height()};
            adopted.host = 0;
        }
    }
    input_zones_.erase(window);
    held_keys_.erase(window);
    // The map entry and the Z order are erased together, keeping the rule that every handle in
    // z_order_ has a state, which raise_in_band and topmost_visible rely on.
    windows_.erase(window);
    std::erase(z_order_, window);
    // live_ goes last: a message posted in between is queued, then dropped because the window is
    // gone.
    std::lock_guard lock(live_mutex_);
    live_.erase(window);
}

void headless_window_system_t::set_style(handle_t window, const style_t& style) {
    if (auto* state = find(window)) {
        const bool was_topmost = state->options.style.topmost;
        state->options.style = style;
        // Only a change of the topmost flag moves the window, to the top of its new band; other
        // style changes leave the Z order alone.
        if (was_topmost != style.topmost) {
            raise_in_band(window);
        }
    }
}

void headless_window_system_t::set_text(handle_t window, const std::string& text) {
    if (auto* state = find(window)) {
        state->options.title = text;
    }
}

void headless_window_system_t::set_cursor(handle_t window, cursor_t cursor) {
    if (auto* state = find(window)) {
        state->cursor = cursor;
    }
}

void headless_window_system_t::set_icon(handle_t, const image_t&) {
    // Nothing shows icons without a display.
}

void headless_window_system_t::set_round_region(handle_t, int, int) {
    // Without a display no shape is seen; painted pixels are kept whole for the tests.
}

void headless_window_system_t::paint(handle_t window, const image_view_t& image) {
    auto* state = find(window);
    // A null pixel pointer leaves the previous frame as it was.
    if (state == nullptr || image.pixels == nullptr) {
        return;
    }
    const auto rect = state->options.rect;
    image_t& frame = state->frame;
    // The frame is clipped to the smaller of image and window: a 300x200 image painted into a
    // 250x250 window keeps a 250x200 frame.
    frame.width = std::min(image.width, rect.width());
    frame.height = std::min(image.height, rect.height());
    // A zero or negative size, as with an empty image or window, clears the frame.
    if (frame.width <= 0 || frame.height <= 0) {
        frame = {};
        return;
    }
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        // Each source row starts stride pixels after the previous one; only the first frame.width
        // pixels of it are copied.
        std::copy_n(image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride, frame.width,
                    frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame.width);
    }
}

void headless_window_system_t::set_timer(handle_t window, std::uint32_t id,
                                         std::chrono::milliseconds period) {
    auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    kill_timer(window, id);  // setting an existing timer again restarts it
    state->timers[id] =
        loop().add_timer(period, [this, window, id] { dispatch(window, timer_event(id)); });
}

void headless_window_system_t::kill_timer(handle_t window, std::uint32_t id) {
    auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    auto found = state->timers.find(id);
    if (found != state->timers.end()) {
        loop().remove_timer(found->second);
        state->timers.erase(found);
    }
}

void headless_window_system_t::set_focus(handle_t window) {
    // Zero clears the focus; an unknown non-zero handle is ignored. Visibility is not checked
    // here.
    if (window != 0 && !exists(window)) {
        return;
    }
    if (window == focus_) {
        return;
    }
    const handle_t old = focus_;
    // focus_ changes before either event, so the window losing focus already sees the new owner in
    // focus_window.
    focus_ = window;
    if (old != 0) {
        event_t lost;
        lost.kind = event_kind_t::focus_out;
        dispatch(old, lost);
    }
    if (window != 0) {
        event_t got;
        got.kind = event_kind_t::focus_in;
        dispatch(window, got);
    }
}

bool headless_window_system_t::begin_move_drag(handle_t, point_t) {
    return false;  // no window manager: the caller moves the window itself
}

handle_t headless_window_system_t::find_window(const std::string& class_name,
                                               const std::string& title) const {
    // The map is ordered by handle, so the lowest matching handle wins; an empty class or title
    // matches any, and both empty give the first window.
    for (const auto& [handle, state] : windows_) {
        if ((class_name.empty() || state.options.class_name == class_name) &&
            (title.empty() || state.options.title == title)) {
            return handle;
        }
    }
    return 0;
}

std::string headless_window_system_t::text(handle_t window) const {
    const auto* state = find(window);
    return state == nullptr ? std::string() : state->options.title;
}

style_t headless_window_system_t::style(handle_t window) const {
    const auto* state = find(window);
    return state == nullptr ? style_t{} : state->options.style;
}

rect_t headless_window_system_t::window_rect(handle_t window) const {
    const auto* state = find(window);
    return state == nullptr ? rect_t{} : state->options.rect;
}

bool headless_window_system_t::is_visible(handle_t window) const {
    const auto* state = find(window);
    // A minimized window stays mapped but counts as not visible.
    return state != nullptr && state->mapped && !state->minimized;
}

bool headless_window_system_t::is_minimized(handle_t window) const {
    const auto* state = find(window);
    return state != nullptr && state->minimized;
}

bool headless_window_system_t::is_shown_or_minimized(handle_t window) const {
    const auto* state = find(window);
    return state != nullptr && state->mapped;
}

bool headless_window_system_t::is_maximized(handle_t window) const {
    const auto* state = find(window);
    return state != nullptr && state->maximized;
}

cursor_t headless_window_system_t::cursor(handle_t window) const {
    const auto* state = find(window);
    return state == nullptr ? cursor_t::arrow : state->cursor;
}

image_t headless_window_system_t::frame(handle_t window) const {
    const auto* state = find(window);
    return state == nullptr ? image_t{} : state->frame;
}

void headless_window_system_t::show(handle_t window, show_t how) {
    auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    // The state before the change is taken so that only real changes raise events afterwards.
    const bool was_visible = is_visible(window);
    const bool was_minimized = state->minimized;
    const rect_t old_rect = state->options.rect;
    // Hide, minimize and show_no_activate never activate; the other cases activate unless the
    // style is no_activate.
    bool activates = !state->options.style.no_activate;
    switch (how) {
        case show_t::hide:
            state->mapped = false;
            activates = false;
            break;
        case show_t::show:
            state->mapped = true;
            break;
        case show_t::show_no_activate:
            state->mapped = true;
            activates = false;
            break;
        case show_t::show_normal:
        case show_t::restore:
            state->mapped = true;
            state->minimized = false;
            if (state->maximized) {
                state->maximized = false;
                // Restoring a maximized window, even one also minimized, returns it to the
                // rectangle saved at maximize.
                state->options.rect = state->normal_rect;
            }
            break;
        case show_t::minimize:
            state->mapped = true;
            state->minimized = true;
            activates = false;
            break;
        case show_t::maximize:
            state->mapped = true;
            state->minimized = false;
            if (!state->maximized) {
                state->maximized = true;
                state->normal_rect = state->options.rect;
                // With the default configuration a window at (100, 100)-(900, 700) becomes the
                // work area (0, 0)-(1920, 1040), the saved rectangle keeps the old one, and a
                // resized event follows below.
                state->options.rect = monitor_from_point({old_rect.left, old_rect.top}).work_area;
            }
            break;
    }
    // Hiding or minimizing gives up focus and foreground before the window hears of the change.
    if (!is_visible(window)) {
        leave(window);
    }
    if (state->minimized != was_minimized) {
        event_t changed;
        changed.kind = state->minimized ? event_kind_t::minimized : event_kind_t::restored;
        dispatch(window, changed);
    }
    // The earlier event may have destroyed the window, leaving state dangling, so each later step
    // looks the window up again first.
    if (find(window) != nullptr && was_visible != is_visible(window)) {
        event_t changed;
        changed.kind = is_visible(window) ? event_kind_t::shown : event_kind_t::hidden;
        dispatch(window, changed);
    }
    if (find(window) != nullptr && !(state->options.rect == old_rect)) {
        dispatch_rect(window, event_kind_t::resized);
    }
    if (activates && find(window) != nullptr && is_visible(window)) {
        activate(window);
    }
}

void headless_window_system_t::move(handle_t window, const rect_t& rect) {
    auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    const rect_t old = state->options.rect;
    state->options.rect = rect;
    // While maximized, moving does not touch the saved rectangle, so a restore still goes back to
    // where the window was before maximize.
    if (!state->maximized) {
        state->normal_rect = rect;
    }
    // A move and a resize in one call give two events, moved first; a change of neither gives
    // none.
    if (old.left != rect.left || old.top != rect.top) {
        dispatch_rect(window, event_kind_t::moved);
    }
    if (old.width() != rect.width() || old.height() != rect.height()) {
        dispatch_rect(window, event_kind_t::resized);
    }
}

void headless_window_system_t::raise_in_band(handle_t window) {
    const auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    // z_order_ runs from the top down, so its front is the topmost window.
    std::erase(z_order_, window);
    const bool topmost = state->options.style.topmost;
    // A window goes to the top of its band: topmost windows stay above all others.
    auto place = std::find_if(z_order_.begin(), z_order_.end(), [&](handle_t other) {
        // A topmost window matches the first entry and goes to the very top; any other goes just
        // above the first non-topmost one, below every topmost. With [T1, T2, N1, N2], raising N2
        // gives [T1, T2, N2, N1].
        return topmost || !find(other)->options.style.topmost;
    });
    z_order_.insert(place, window);
}

void headless_window_system_t::set_z_order(handle_t window, z_order_t where) {
    auto* state = find(window);
    if (state == nullptr) {
        return;
    }
    switch (where) {
        case z_order_t::top:
            raise_in_band(window);
            break;
        case z_order_t::topmost:
            state->options.style.topmost = true;
            raise_in_band(window);
            break;
        case z_order_t::not_topmost:
            // A window that is not topmost stays where it is.
            if (state->options.style.topmost) {
                state->options.style.topmost = false;
                raise_in_band(window);
            }
            break;
        case z_order_t::bottom:
            // Sent to the bottom, a window loses its topmost place.
            state->options.style.topmost = false;
            std::erase(z_order_, window);
            z_order_.push_back(window);
            break;
    }
}

void headless_window_system_t::activate(handle_t window) {
    // Visibility is not checked here; show, set_foreground and leave only call this for visible
    // windows, while deliver checks only no_activate.
    raise_in_band(window);
    if (foreground_ != window) {
        const handle_t old = foreground_;
        // The old window hears deactivated before the new one hears activated; focus follows the
        // foreground afterwards.
        foreground_ = window;
        if (old != 0) {
            event_t lost;
            lost.kind = event_kind_t::deactivated;
            dispatch(old, lost);
        }
        event_t got;
        got.kind = event_kind_t::activated;
        dispatch(window, got);
    }
    set_focus(window);
}

void headless_window_system_t::set_foreground(handle_t window) {
    if (is_visible(window)) {
        activate(window);
    }
}

handle_t headless_window_system_t::topmost_visible() const {
    for (handle_t handle : z_order_) {
        const auto* state = find(handle);
        // is_visible is tested first, so state is only dereferenced for a known window.
        if (is_visible(handle) && !state->options.style.no_activate &&
            !state->options.style.child) {
            return handle;
        }
    }
    return 0;
}

void headless_window_system_t::leave(handle_t window) {
    if (focus_ == window) {
        set_focus(0);
    }
    if (foreground_ == window) {
        // Cleared before the events, so activating the next window sends no second deactivated to
        // this one. When no other window qualifies the foreground stays 0.
        foreground_ = 0;
        event_t lost;
        lost.kind = event_kind_t::deactivated;
        dispatch(window, lost);
        if (const handle_t next = topmost_visible(); next != 0 && next != window) {
            activate(next);
        }
    }
}

rect_t headless_window_system_t::desktop_rect() const {
    rect_t all;
    bool first = true;
    // The bounding box of all monitors: (0, 0)-(1920, 1080) and (1920, 0)-(3200, 1024) give (0,
    // 0)-(3200, 1080). With no monitors the result is a default rect_t.
    for (const auto& monitor : config_.monitors) {
        if (first) {
            all = monitor.rect;
            first = false;
            continue;
        }
        all.left = std::min(all.left, monitor.rect.left);
        all.top = std::min(all.top, monitor.rect.top);
        all.right = std::max(all.right, monitor.rect.right);
        all.bottom = std::max(all.bottom, monitor.rect.bottom);
    }
    return all;
}

void headless_window_system_t::deliver(handle_t window, const event_t& event) {
    if (event.kind == event_kind_t::button_down) {
        const auto* state = find(window);
        // Activation comes before the press itself, so the procedure sees itself active when it
        // handles the button.
        if (state != nullptr && !state->options.style.no_activate) {
            activate(window);
        }
    }
    dispatch(window, event);
}

}  // namespace window
