#include "client/ui/hotkeys.hpp"

#include <utility>

#include "client/ui/frame_events.hpp"
#include "client/ui/player_window_state.hpp"
#include "foundation/log_format.hpp"
#include "platform/window/key_codes.hpp"

namespace tovik::ui {

hotkeys_t::hotkeys_t(main_frame_t& frame, ball_flags_t& flags, player_window_control_t& player,
                     hover_ball_t& ball, std::function<bool()> boss_key_hides,
                     std::function<void()> toggle_ball, logger::log_fn_t log)
    : frame_(frame),
      flags_(flags),
      player_(player),
      ball_(ball),
      boss_key_hides_(std::move(boss_key_hides)),
      toggle_ball_(std::move(toggle_ball)),
      log_(std::move(log)) {}

bool hotkeys_t::handle(const window::event_t& event) {
    if (event.kind == window::event_kind_t::message && event.message == frame_hotkeys_message) {
        if (event.wparam == 1) {
            register_hotkeys();
        } else if (event.wparam == 0) {
            unregister_show_hotkey();
        }
        // Any other wparam is still claimed but does nothing.
        return true;
    }
    if (event.kind != window::event_kind_t::hotkey) {
        return false;
    }
    // Lock keys aside, Ctrl alone.
    const std::uint32_t modifiers =
        event.modifiers & ~(window::mod_caps_lock | window::mod_num_lock);
    if (modifiers == window::mod_control) {
        if (event.key_code == window::key::backslash) {
            on_show_key();
        } else if (event.key_code == window::key::slash) {
            on_boss_key();
        }
    }
    // Every hotkey event is claimed, even with other modifiers or keys, so none of them reaches
    // the handlers tried after this one.
    return true;
}

void hotkeys_t::register_hotkeys() {
    window::window_system_t& windows = frame_.windows();
    log_format(log_, logger::level_t::info, "register[ctrl + \\][ctrl + /] hotkey");
    if (!windows.register_hotkey(frame_.frame_window(), show_hotkey_id, window::mod_control,
                                 window::key::backslash)) {
        log_format(log_, logger::level_t::warning, "register[ctrl + \\] failed");
    }
    if (!windows.register_hotkey(frame_.frame_window(), boss_hotkey_id, window::mod_control,
                                 window::key::slash)) {
        log_format(log_, logger::level_t::warning, "register [ctrl+/] failed");
    }
}

void hotkeys_t::unregister_show_hotkey() {
    if (!frame_.windows().unregister_hotkey(frame_.frame_window(), show_hotkey_id)) {
        log_format(log_, logger::level_t::warning, "unregister[ctrl + \\] failed");
    }
}

void hotkeys_t::unregister_boss_hotkey() {
    if (!frame_.windows().unregister_hotkey(frame_.frame_window(), boss_hotkey_id)) {
        log_format(log_, logger::level_t::warning, "unregister[ctrl + / ] failed");
    }
}

void hotkeys_t::on_show_key() {
    log_format(log_, logger::level_t::debug, "handle hotkey ctrl + \\");
    const window::handle_t player = player_.find_player();
    if (player == 0) {
        return;
    }
    const player_window_state_t state = read_player_window(frame_.windows(), player);
    log_format(log_, logger::level_t::debug,
               "varnel window status iconic:%d, visible: %d, windowstyle: %l",
               static_cast<int>(state.minimized), static_cast<int>(state.visible),
               state.style & popup_bit);
    // A player that is minimised or not visible, or whose state reports popup() or caption(), is
    // left as it is, and the tray's ball toggle runs instead.
    if (state.minimized || !state.visible || state.popup() || state.caption()) {
        toggle_ball_();
        return;
    }
    // Otherwise the player is minimised, the ball page is shown without being pinned topmost, and
    // the ball takes focus and is enabled.
    put_player_aside(player);
    frame_.windows().set_focus(ball_.window());
    flags_.ball_enabled = true;
}

void hotkeys_t::put_player_aside(window::handle_t player) {
    player_.minimize(player);
    frame_.show_page(hover_ball_page, false);
}

void hotkeys_t::on_boss_key() {
    window::window_system_t& windows = frame_.windows();
    const window::handle_t player = player_.find_player();
    if (player == 0) {
        return;
    }
    // A player that is neither shown nor minimised, such as one the boss key hid, is brought back
    // by posting show_all_windows with argument 1 to the frame, which frame_events_t handles.
    if (!windows.is_shown_or_minimized(player)) {
        windows.post_message(frame_.frame_window(), frame_event_message, show_all_windows, 1);
        return;
    }
    if (boss_key_hides_()) {
        // A pop-up player is hidden without being minimised and without the ball page being shown
        // first.
        if (!read_player_window(windows, player).popup()) {
            put_player_aside(player);
        }
        windows.set_focus(ball_.window());
        player_.hide(player);
    } else {
        player_.minimize(player);
    }
    windows.set_focus(0);
}

}  // namespace tovik::ui
