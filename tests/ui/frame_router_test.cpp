/*
 * Tests the frame router, whose sink takes painted frames, possibly on another thread, and paints
 * them into the page window registered for their browser id only when posted tasks run on the
 * window thread. The cases cover frames routed by id, pending frames collapsing to the newest, a
 * frame that arrives before its window being painted on add, and frames dropped after remove or
 * after the router is gone.
 */
#include "client/ui/frame_router.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/ui/page_fixture.hpp"

namespace {

using testing_support::solid_frame;
using tovik::ui::page_kind_t;
using tovik::ui::page_window_t;

class FrameRouter : public ::testing::Test, protected testing_support::page_fixture_t {};

TEST_F(FrameRouter, FramesFromThePaintThreadReachTheirWindowOnTheWindowThread) {
    page_window_t first(windows, engine, options(page_kind_t::offscreen));
    page_window_t second(windows, engine, options(page_kind_t::offscreen));
    tovik::ui::frame_router_t router(windows);
    // The ids given to add are the first argument of solid_frame below: browser 1 goes to first, 2
    // to second.
    router.add(1, first);
    router.add(2, second);

    auto sink = router.sink();
    std::thread paint_thread([&] {
        sink(solid_frame(1, 4, 2, {0x80, 0x00, 0x00, 0x80}));
        sink(solid_frame(2, 3, 3, {0x00, 0x00, 0xff, 0xff}));
    });
    paint_thread.join();
    // Nothing is painted on the paint thread itself.
    EXPECT_TRUE(windows.frame(first.window_handle()).pixels.empty());

    run_posted_tasks();
    const auto shown_first = windows.frame(first.window_handle());
    ASSERT_EQ(shown_first.width, 4);
    ASSERT_EQ(shown_first.height, 2);
    EXPECT_EQ(shown_first.pixels[0], 0x80800000u);
    const auto shown_second = windows.frame(second.window_handle());
    ASSERT_EQ(shown_second.width, 3);
    // A 3x3 frame has 9 pixels, so index 8 is the last one, which shows the whole frame was
    // copied.
    EXPECT_EQ(shown_second.pixels[8], 0xff0000ffu);
}

TEST_F(FrameRouter, AWindowThreadThatFallsBehindShowsOnlyTheNewestFrame) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    tovik::ui::frame_router_t router(windows);
    router.add(1, page);
    auto sink = router.sink();
    // Three frames are sunk without running tasks in between, so all three are pending at once.
    for (std::uint8_t shade : {0x10, 0x20, 0x30}) {
        sink(solid_frame(1, 2, 2, {shade, shade, shade, 0xff}));
    }
    run_posted_tasks();
    // 0xff303030 is the third shade: the two older frames were never painted.
    EXPECT_EQ(windows.frame(page.window_handle()).pixels[0], 0xff303030u);
}

TEST_F(FrameRouter, TheNewestFrameThatCameBeforeItsWindowIsShownOnceTheWindowIsAdded) {
    // The page may paint its final state before its window is registered, and not again.
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    tovik::ui::frame_router_t router(windows);
    auto sink = router.sink();
    sink(solid_frame(1, 2, 2, {0x10, 0x10, 0x10, 0xff}));
    // Tasks run while no window is registered for browser 1; the frame is still kept rather than
    // lost, and the second one replaces it.
    run_posted_tasks();
    sink(solid_frame(1, 2, 2, {0x20, 0x20, 0x20, 0xff}));
    run_posted_tasks();
    EXPECT_TRUE(windows.frame(page.window_handle()).pixels.empty());

    router.add(1, page);
    // Checked without running posted tasks: add itself paints the kept frame.
    const auto shown = windows.frame(page.window_handle());
    ASSERT_EQ(shown.width, 2);
    EXPECT_EQ(shown.pixels[0], 0xff202020u);

    // Later frames still follow.
    sink(solid_frame(1, 2, 2, {0x30, 0x30, 0x30, 0xff}));
    run_posted_tasks();
    EXPECT_EQ(windows.frame(page.window_handle()).pixels[0], 0xff303030u);
}

TEST_F(FrameRouter, FramesOfARemovedBrowserAndAfterTheRouterIsGoneAreDropped) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    engine::paint_sink_t sink;
    {
        tovik::ui::frame_router_t router(windows);
        router.add(1, page);
        // This copy of the sink outlives the router it came from.
        sink = router.sink();
        router.remove(1);
        // After remove, a frame for browser 1 is dropped even though the window still exists.
        sink(solid_frame(1, 2, 2, {1, 2, 3, 0xff}));
        run_posted_tasks();
        EXPECT_TRUE(windows.frame(page.window_handle()).pixels.empty());
        router.add(1, page);
        // Sunk while the router lives, but the tasks run only after it is destroyed; nothing is
        // painted either way.
        sink(solid_frame(1, 2, 2, {1, 2, 3, 0xff}));
    }
    sink(solid_frame(1, 2, 2, {1, 2, 3, 0xff}));
    run_posted_tasks();
    EXPECT_TRUE(windows.frame(page.window_handle()).pixels.empty());
}

}  // namespace
