#pragma once
// The three periodic guards of the running client: the memory trim (which also picks up the
// F5 setting), the keyboard lock that follows the player, and the main frame's watcher.
#include <atomic>
#include <chrono>
#include <functional>

#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"

namespace tovik::app {

inline constexpr task::ticks_t memory_trim_first_delay = std::chrono::seconds(30);
inline constexpr task::ticks_t memory_trim_interval = std::chrono::minutes(5);
inline constexpr task::ticks_t keyboard_lock_interval = std::chrono::seconds(1);
inline constexpr task::ticks_t frame_watch_interval = std::chrono::milliseconds(100);

// What the guards ask and act on; the machine's side of it, so that tests replace it.
struct guard_callables_t {
    // The streaming player runs with its window present.
    std::function<bool()> is_player_running;
    // A process of the player's program runs, with or without a window.
    std::function<bool()> player_process_running;
    // Asks the main frame to register (true) or unregister (false) its hotkeys.
    std::function<void(bool)> set_frame_hotkeys;
    // Asks the main frame to give up its boss hotkey.
    std::function<void()> unregister_boss_key;
    // One run of the main frame's watcher.
    std::function<void()> ball_watcher;
    // Gives the client's unused memory back to the system.
    std::function<void()> trim_memory;
    // The browser host's reload-on-F5 switch.
    std::function<void(bool)> set_reload_on_f5;
};

class periodic_guards_t {
public:
    periodic_guards_t(logger::log_fn_t log, guard_callables_t callables);

    // The memory trim first runs memory_trim_first_delay after created, the other two at once;
    // each asks for its next run when it ends.
    void schedule(task::scheduler_t& scheduler, std::chrono::system_clock::time_point created);

    // One run of each guard; each returns the delay to its next run.
    task::ticks_t trim_memory();
    task::ticks_t lock_keyboard();
    task::ticks_t watch_frame();

private:
    logger::log_fn_t log_;
    guard_callables_t callables_;
    // Written by the keyboard guard only.
    std::atomic<bool> keyboard_locked_{false};
    std::atomic<bool> player_seen_{false};
};

}  // namespace tovik::app
