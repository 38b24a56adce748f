/*
 * Tests find_player_window and is_player_running against a headless window system whose event loop
 * runs on a thread of its own. The player window must match on both class name and title.
 * Searching pauses through an injected sleep function, which the test records instead of waiting.
 * A running player needs both the process check and the window.
 */
#include "client/player/player_window.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window/headless_window_system.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// A desktop whose loop runs on a thread of its own, as the client's main thread runs it.
class desktop_t : public ::testing::Test {
protected:
    // The loop thread starts in the constructor, and the destructor quits the loop so that the
    // join can return.
    desktop_t() : loop_([this] { windows.run(); }) {}
    ~desktop_t() override {
        windows.quit(0);
        loop_.join();
    }

    window::handle_t open(const std::string& class_name, const std::string& title) {
        // call runs the creation on the loop's thread and hands the new handle back to the test
        // thread.
        return windows.call([&] {
            window::window_options_t options;
            options.class_name = class_name;
            options.title = title;
            options.visible = true;
            return windows.create_window(
                options, [](window::handle_t, const window::event_t&) { return false; });
        });
    }

    sleep_fn_t counting_sleep() {
        return [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    }

    window::headless_window_system_t windows{[](logger::level_t, const std::string&) {}};
    std::vector<std::chrono::milliseconds> pauses;

private:
    std::thread loop_;
};

TEST_F(desktop_t, FindsThePlayerWindowByClassAndTitleAtOnce) {
    open("SDL_app", "Other");
    open("other_class", "Talomir");
    const window::handle_t player = open("SDL_app", "Talomir");
    // Windows that match only the class or only the title are passed over, and a match on the
    // first look records no pause.
    EXPECT_EQ(find_player_window(windows, counting_sleep()), player);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(desktop_t, LooksThreeTimesHalfASecondApartBeforeGivingUp) {
    open("SDL_app", "Other");
    // When nothing is found the handle is 0, after three recorded pauses of 500 ms.
    EXPECT_EQ(find_player_window(windows, counting_sleep()), 0u);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms}));
}

TEST_F(desktop_t, ThePlayerRunsOnlyWithBothItsProcessAndItsWindow) {
    struct case_t {
        bool process;
        bool window;
        bool running;
    };
    // All four combinations are tried, and each case's window is destroyed afterwards so that it
    // cannot satisfy the next case.
    for (const case_t& c : {case_t{false, false, false}, case_t{true, false, false},
                            case_t{false, true, false}, case_t{true, true, true}}) {
        const window::handle_t player = c.window ? open("SDL_app", "Talomir") : 0;
        EXPECT_EQ(is_player_running(
                      windows, [&c] { return c.process; }, counting_sleep()),
                  c.running)
            << c.process << c.window;
        if (player != 0) {
            windows.call([&] { windows.destroy_window(player); });
        }
    }
}

}  // namespace
}  // namespace tovik
