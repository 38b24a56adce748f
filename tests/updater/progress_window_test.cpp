/*
 * Drives progress_window_t through a headless window system: the window's shape and place, a full
 * update run posted from a worker thread, the failed state in which only the close button ends the
 * window, and the refusal to close while running. A worker thread calls post with each report
 * while the window lives on the test thread, and the tests then run the system's loop until the
 * view shows the effect. Input reaches the window as events delivered by the headless system, and
 * pixels are read back from the frame it keeps for the window.
 */
#include "updater/window/progress_window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/window/headless_window_system.hpp"
#include "platform/window/key_codes.hpp"
#include "updater/auto_updater.hpp"

namespace {

namespace layout = tovik::progress_layout;
using window::event_kind_t;

class ProgressWindow : public testing::Test {
protected:
    // The logger takes and drops every message.
    window::headless_window_system_t system{[](logger::level_t, const std::string&) {}};
    std::vector<std::string> opened;
    // The hint's link callback records each URL it gets in opened, so a test can see whether a
    // click opened it.
    tovik::progress_window_t progress{system,
                                      {"Skivora", "https://skivora.test/",
                                       [this](const std::string& url) { opened.push_back(url); }}};

    std::uint32_t rgb_at(int x, int y) const {
        auto frame = system.frame(progress.handle());
        // Reads the frame the headless system keeps for the window, row by row, dropping the top
        // byte.
        return frame.pixels[static_cast<std::size_t>(y) * frame.width + x] & 0xFFFFFF;
    }
    // A click is a left button_down followed by a button_up at one point.
    void click(window::point_t point) {
        for (auto kind : {event_kind_t::button_down, event_kind_t::button_up}) {
            window::event_t event;
            event.kind = kind;
            event.button = window::mouse_button_t::left;
            event.point = point;
            system.deliver(progress.handle(), event);
        }
    }
    void press(std::uint32_t key) {
        for (auto kind : {event_kind_t::key_down, event_kind_t::key_up}) {
            window::event_t event;
            event.kind = kind;
            event.key_code = key;
            system.deliver(progress.handle(), event);
        }
    }
    // Reports from a worker thread, as the update run sends them, then the loop runs.
    void report_from_worker(const std::vector<std::array<std::uint32_t, 3>>& reports) {
        // The worker captures the list by reference; join returns before the list goes out of
        // scope and before the test runs the loop, so every post has been made by then.
        std::thread worker([&] {
            for (const auto& [kind, done, total] : reports) {
                progress.post(static_cast<std::uint8_t>(kind), done, total);
            }
        });
        worker.join();
    }
    static window::point_t centre(const window::rect_t& rect) {
        return {rect.left + rect.width() / 2, rect.top + rect.height() / 2};
    }
};

TEST_F(ProgressWindow, IsABorderlessWindowInTheMiddleOfTheScreen) {
    ASSERT_NE(progress.handle(), 0u);
    EXPECT_TRUE(system.is_visible(progress.handle()));
    EXPECT_TRUE(system.style(progress.handle()).popup);
    EXPECT_FALSE(system.style(progress.handle()).caption);
    auto rect = system.window_rect(progress.handle());
    EXPECT_EQ(rect.width(), 610);
    EXPECT_EQ(rect.height(), 96);
    // On the 1920-pixel-wide screen these tests expect, the 610-pixel window is centred at left
    // 655.
    EXPECT_EQ(rect.left, (1920 - 610) / 2);
    EXPECT_EQ(system.text(progress.handle()), "Skivora");
    EXPECT_EQ(system.frame(progress.handle()).width, 610);
}

TEST_F(ProgressWindow, ARunOfFourEntriesEndsFullAndClosesTheWindow) {
    // Kinds 0, 1, 2 and then 3: done rises from 0 to 4 while checking, 4 to 7 downloading and 8 to
    // 11 replacing, and the final kind 3 reports 12 of 12; the window then closes itself and
    // run_until_closed returns true.
    std::vector<std::array<std::uint32_t, 3>> reports{{0, 0, 12}};
    for (std::uint32_t done = 1; done <= 4; ++done) {
        reports.push_back({0, done, 12});
    }
    for (std::uint32_t done = 4; done < 8; ++done) {
        reports.push_back({1, done, 12});
    }
    for (std::uint32_t done = 8; done < 12; ++done) {
        reports.push_back({2, done, 12});
    }
    reports.push_back({3, 12, 12});
    report_from_worker(reports);
    EXPECT_TRUE(progress.run_until_closed());
    EXPECT_TRUE(progress.closed());
    EXPECT_EQ(progress.view().maximum, 12u);
    EXPECT_EQ(progress.view().position, 12u);
    EXPECT_EQ(progress.view().status, "更新完成！");
    EXPECT_EQ(tovik::progress_bar_text(progress.view()), "100%");
}

TEST_F(ProgressWindow, AFailureTurnsTheBarGreyAndOnlyTheCloseButtonEndsIt) {
    // Kind 5 is the failure report; the loop runs until the view turns failed.
    report_from_worker({{0, 0, 12}, {1, 4, 12}, {5, 4, 12}});
    system.loop().run_until([&] { return progress.view().failed; });
    EXPECT_EQ(progress.view().status, "升级失败！");
    // After a failure the window is kept topmost and its bar painted in the failed colour.
    EXPECT_TRUE(system.style(progress.handle()).topmost);
    EXPECT_EQ(rgb_at(layout::bar.left + 10, layout::bar.top + 3),
              tovik::progress_colours::bar_failed);
    // Escape, Return and a click on the body leave it open; the hint opens the web site
    press(window::key::escape);
    press(window::key::enter);
    click({200, 80});
    // The hint click must add the URL exactly once, and the window stays open.
    click(centre(layout::hint));
    EXPECT_FALSE(progress.closed());
    EXPECT_EQ(opened, std::vector<std::string>{"https://skivora.test/"});
    click(centre(layout::close_button));
    EXPECT_TRUE(progress.closed());
    // After the close button ended the window, run_until_closed still returns true.
    EXPECT_TRUE(progress.run_until_closed());
}

TEST_F(ProgressWindow, WhileRunningNothingTheUserDoesClosesIt) {
    report_from_worker({{0, 0, 12}, {1, 6, 12}});
    // 6 of 12 is the half-way point, shown as 50% below.
    system.loop().run_until([&] { return progress.view().position == 6; });
    press(window::key::escape);
    press(window::key::enter);
    window::event_t close;
    close.kind = event_kind_t::close_request;
    // A close_request event is ignored too while the run goes on.
    system.deliver(progress.handle(), close);
    // the close button is not there yet
    click(centre(layout::close_button));
    EXPECT_FALSE(progress.closed());
    EXPECT_EQ(tovik::progress_bar_text(progress.view()), "50%");
    EXPECT_EQ(rgb_at(layout::bar.left + 10, layout::bar.top + 3),
              tovik::progress_colours::bar_fill);
}

TEST_F(ProgressWindow, ReportsAfterTheWindowWentAreDropped) {
    // Kind 3 finishes the run and the window closes by itself; the kind 5 report posted after that
    // must not turn the view failed, so the status keeps the finished text.
    progress.post(3, 1, 1);
    system.loop().run_until([&] { return progress.closed(); });
    progress.post(5, 1, 1);
    // An empty task and a turn of the loop, so a late report still waiting to be handled would
    // show in the status checked below.
    system.post_task([] {});
    system.loop().run_until([] { return true; });
    EXPECT_EQ(progress.view().status, "更新完成！");
}

}  // namespace
