/*
 * Drives periodic_guards_t against a fake machine whose callables read atomic flags and record
 * calls. Each guard method does one run and returns the interval until its next run. The keyboard
 * guard acts only when the player's state changes, and the memory guard rereads config/config.ini
 * under the exe folder each time. schedule() puts all three guards on a scheduler whose clock the
 * test fixes.
 */
#include "client/app/guards.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/exe_dir.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

// A machine where the player's window and process come and go as the test says.
struct machine_t {
    std::atomic<bool> player_window{false};
    std::atomic<bool> player_process{false};
    std::atomic<int> trims{0};
    std::atomic<int> watcher_runs{0};
    // Guards the three recording vectors, which the callables may fill from scheduler threads.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> frame_requests;
    std::vector<bool> reload_on_f5;

    logger::log_fn_t log() {
        return [this](logger::level_t level, const std::string& text) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(logger::level_name(level)) + ":" + text);
        };
    }

    guard_callables_t callables() {
        guard_callables_t c;
        // The player counts as running only while both its window and its process exist.
        c.is_player_running = [this] { return player_window && player_process; };
        // The steps below show the boss key given up when this turns false.
        c.player_process_running = [this] { return player_process.load(); };
        c.set_frame_hotkeys = [this](bool on) {
            std::lock_guard lock(mutex);
            frame_requests.push_back(on ? "hotkeys on" : "hotkeys off");
        };
        c.unregister_boss_key = [this] {
            std::lock_guard lock(mutex);
            frame_requests.push_back("boss key off");
        };
        c.ball_watcher = [this] { ++watcher_runs; };
        c.trim_memory = [this] { ++trims; };
        c.set_reload_on_f5 = [this](bool on) {
            std::lock_guard lock(mutex);
            reload_on_f5.push_back(on);
        };
        return c;
    }
};

TEST(KeyboardGuard, LocksOnceWhenThePlayerComesAndUnlocksOnceWhenItGoes) {
    struct step_t {
        bool window;
        bool process;
        std::vector<std::string> lines;
        std::vector<std::string> frame_requests;
    };
    // Each step sets both flags, runs the guard once, and lists the lines and requests that one
    // run must produce; a repeated state produces nothing.
    const step_t steps[] = {
        {false, false, {}, {}},
        {true, true, {"warning:lock keyboard"}, {"hotkeys on"}},
        {true, true, {}, {}},
        // The window goes while the process stays: unlocked, but the boss key stays.
        {false, true, {"warning:unlock keyboard"}, {"hotkeys off"}},
        {false, true, {}, {}},
        // The process ends: the boss key goes, once.
        {false, false, {}, {"boss key off"}},
        {false, false, {}, {}},
        {true, true, {"warning:lock keyboard"}, {"hotkeys on"}},
        // Window and process gone together: unlocked and the boss key given up in one run.
        {false, false, {"warning:unlock keyboard"}, {"hotkeys off", "boss key off"}},
    };
    machine_t machine;
    periodic_guards_t guards(machine.log(), machine.callables());
    int index = 0;
    for (const step_t& step : steps) {
        machine.player_window = step.window;
        machine.player_process = step.process;
        // Cleared before each run so the expectations cover that run only; the guard runs on this
        // thread here, so no lock is taken.
        machine.lines.clear();
        machine.frame_requests.clear();
        // Every run returns the same interval, whatever it did.
        EXPECT_EQ(guards.lock_keyboard(), keyboard_lock_interval);
        EXPECT_EQ(machine.lines, step.lines) << "step " << index;
        EXPECT_EQ(machine.frame_requests, step.frame_requests) << "step " << index;
        ++index;
    }
}

TEST(MemoryTrimGuard, TrimsAndTakesTheF5SettingAtEachRun) {
    testing_support::temp_dir_t dir;
    // The config file is looked for under this folder.
    set_exe_dir(dir.path());
    struct case_t {
        const char* config;
        bool reload_on_f5;
    };
    const case_t cases[] = {
        {"", false},
        {"[web]\nenable_f5=on\n", true},
        {"[web]\nenable_f5=\"on\"\n", true},
        {"[web]\nenable_f5=off\n", false},
        {"[web]\nenable_f5=ON\n", false},  // exactly "on"
        {"[web]\nenable_f5=1\n", false},
    };
    machine_t machine;
    periodic_guards_t guards(machine.log(), machine.callables());
    int runs = 0;
    for (const case_t& c : cases) {
        // Each case rewrites the file before the run, so a run uses the text current at that
        // moment.
        dir.write("config/config.ini", c.config);
        EXPECT_EQ(guards.trim_memory(), memory_trim_interval);
        ++runs;
        EXPECT_EQ(machine.trims, runs);
        ASSERT_EQ(machine.reload_on_f5.size(), static_cast<std::size_t>(runs));
        EXPECT_EQ(machine.reload_on_f5.back(), c.reload_on_f5) << c.config;
        // Every run ends with this debug line.
        EXPECT_EQ(machine.lines.back(), "debug:clear memory...");
    }
}

TEST(FrameWatchGuard, RunsTheWatcherEveryHundredMilliseconds) {
    machine_t machine;
    periodic_guards_t guards(machine.log(), machine.callables());
    // One call runs the watcher once and returns 1'000'000 ticks.
    EXPECT_EQ(guards.watch_frame(), task::ticks_t(1'000'000));
    EXPECT_EQ(machine.watcher_runs, 1);
}

// On the scheduler, the keyboard guard and the watcher start at once and the memory trim only
// 30 seconds after the core was created.
TEST(PeriodicGuards, StartAtTheirFirstRunTimes) {
    testing_support::temp_dir_t dir;
    set_exe_dir(dir.path());
    // A fixed clock 500000 hours after the epoch, so the first run times are set only by created.
    const auto fixed_now = std::chrono::system_clock::time_point(std::chrono::hours(500'000));
    struct case_t {
        std::chrono::system_clock::time_point created;
        bool trim_at_once;
    };
    // Created now, the trim is due 30 seconds later and does not run; created 30 seconds earlier,
    // it is due at once.
    for (const case_t& c : {case_t{fixed_now, false}, case_t{fixed_now - 30s, true}}) {
        machine_t machine;
        machine.player_window = true;
        machine.player_process = true;
        periodic_guards_t guards(machine.log(), machine.callables());
        task::scheduler_t scheduler(machine.log(), [fixed_now] { return fixed_now; });
        guards.schedule(scheduler, c.created);
        scheduler.start();
        // At least three watcher runs show the watcher repeating on the scheduler.
        EXPECT_TRUE(testing_support::eventually([&] { return machine.watcher_runs >= 3; }));
        if (c.trim_at_once) {
            EXPECT_TRUE(testing_support::eventually([&] { return machine.trims == 1; }));
        }
        scheduler.stop();
        // Read after stop(), so no later trim can change the count.
        EXPECT_EQ(machine.trims, c.trim_at_once ? 1 : 0);
        std::lock_guard lock(machine.mutex);
        // The player stays present throughout, so the keyboard guard asks for hotkeys only once.
        EXPECT_EQ(machine.frame_requests, std::vector<std::string>{"hotkeys on"});
    }
}

}  // namespace
}  // namespace tovik::app
