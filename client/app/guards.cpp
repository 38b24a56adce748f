/*
 * Runs the client's three guards as scheduler tasks that schedule themselves again: each run works
 * through the injected callables and returns its own next delay. lock_keyboard keeps
 * keyboard_locked_ in step with the player's window. Through player_seen_, it gives up the boss
 * hotkey once after the player's process is gone.
 */
#include "client/app/guards.hpp"

#include "foundation/config.hpp"
#include "foundation/log_format.hpp"

namespace tovik::app {

periodic_guards_t::periodic_guards_t(logger::log_fn_t log, guard_callables_t callables)
    : log_(std::move(log)), callables_(std::move(callables)) {}

void periodic_guards_t::schedule(task::scheduler_t& scheduler,
                                 std::chrono::system_clock::time_point created) {
    // The first delay is cast to the clock's duration so it can be added to created; with a
    // creation time T, the trim first runs at T+30 s and then every 5 minutes.
    scheduler.schedule(created + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     memory_trim_first_delay),
                       [this] { return trim_memory(); });
    scheduler.schedule(created, [this] { return lock_keyboard(); });
    scheduler.schedule(created, [this] { return watch_frame(); });
}

task::ticks_t periodic_guards_t::trim_memory() {
    log_format(log_, logger::level_t::debug, "clear memory...");
    callables_.trim_memory();
    // Read at every run, so a changed setting takes effect within one interval.
    callables_.set_reload_on_f5(
        read_ini_value(L"config/config.ini", L"web", L"enable_f5", L"off") == L"on");
    return memory_trim_interval;
}

task::ticks_t periodic_guards_t::lock_keyboard() {
    const bool player_running = callables_.is_player_running();
    if (player_running && !keyboard_locked_) {
        log_format(log_, logger::level_t::warning, "lock keyboard");
        callables_.set_frame_hotkeys(true);
        keyboard_locked_ = true;
        // player_seen_ stays set after the player's window goes away, so the process check below
        // keeps running until the process has ended as well.
        player_seen_.exchange(true);
    } else if (!player_running && keyboard_locked_) {
        log_format(log_, logger::level_t::warning, "unlock keyboard");
        callables_.set_frame_hotkeys(false);
        keyboard_locked_ = false;
    }
    // A running player has its process: the process list is read only when it may be gone.
    if (player_seen_ && !player_running && !callables_.player_process_running()) {
        callables_.unregister_boss_key();
        player_seen_.exchange(false);
    }
    return keyboard_lock_interval;
}

task::ticks_t periodic_guards_t::watch_frame() {
    callables_.ball_watcher();
    return frame_watch_interval;
}

}  // namespace tovik::app
