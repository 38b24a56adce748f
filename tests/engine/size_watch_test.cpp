/*
 * Checks how size_watch_t decides, for each browser on its own, whether a frame of a given size is
 * shown while the browser waits for a new size, and which pictures to ask for during that wait.
 * await sets or replaces the size a browser waits for, and each next_attempt hands out a request
 * for a picture of that size until the wait ends. A wait ends when the page paints painting_frames
 * frames of the new size, when two pictures in a row are the same, when attempts run out, or when
 * forget drops it.
 */
#include "platform/engine/size_watch.hpp"

#include <gtest/gtest.h>

namespace {

using engine::frame_size_t;

TEST(size_watch, a_browser_that_waits_for_nothing_shows_every_frame_and_asks_for_nothing) {
    engine::size_watch_t watch;
    EXPECT_TRUE(watch.accept(1, {400, 300}));
    EXPECT_FALSE(watch.next_attempt(1));
    EXPECT_FALSE(watch.take_picture(1, {{400, 300}, 0}, {400, 300}, "a")) << "nothing was asked";
}

// Frames of the awaited size count toward painting_frames. Once that many have come, next_attempt
// gives nothing and a frame of any size shows again, as the 400x300 after the loop does.
TEST(size_watch, frames_of_another_size_are_stale_and_a_painting_page_ends_the_wait) {
    engine::size_watch_t watch;
    watch.await(1, {640, 360});
    EXPECT_FALSE(watch.accept(1, {400, 300}));
    EXPECT_TRUE(watch.accept(2, {400, 300})) << "another browser waits for nothing";
    for (int frame = 1; frame <= engine::size_watch_t::painting_frames; ++frame) {
        EXPECT_TRUE(watch.next_attempt(1)) << "still waiting before frame " << frame;
        EXPECT_TRUE(watch.accept(1, {640, 360})) << frame;
    }
    EXPECT_FALSE(watch.next_attempt(1)) << "the page paints by itself";
    EXPECT_TRUE(watch.accept(1, {400, 300}));
}

TEST(size_watch, pictures_asked_for_show_until_two_in_a_row_are_the_same) {
    engine::size_watch_t watch;
    watch.await(1, {640, 360});
    auto request = watch.next_attempt(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->size, (frame_size_t{640, 360}));
    // A picture of the old size is refused, but the wait goes on. "half drawn" and "whole" differ,
    // so only the second "whole" in a row settles it.
    EXPECT_FALSE(watch.take_picture(1, *request, {400, 300}, "old")) << "not yet resized";
    request = watch.next_attempt(1);
    ASSERT_TRUE(request);
    EXPECT_TRUE(watch.take_picture(1, *request, {640, 360}, "half drawn"));
    request = watch.next_attempt(1);
    ASSERT_TRUE(request);
    EXPECT_TRUE(watch.take_picture(1, *request, {640, 360}, "whole"));
    request = watch.next_attempt(1);
    ASSERT_TRUE(request);
    EXPECT_TRUE(watch.take_picture(1, *request, {640, 360}, "whole"));
    EXPECT_FALSE(watch.next_attempt(1)) << "settled";
}

TEST(size_watch, a_picture_older_than_a_frame_is_not_shown) {
    engine::size_watch_t watch;
    watch.await(1, {640, 360});
    const auto request = watch.next_attempt(1);
    ASSERT_TRUE(request);
    EXPECT_TRUE(watch.accept(1, {640, 360}));
    // The request was made before the 640x360 frame was accepted, so its picture could be older
    // than what is shown.
    EXPECT_FALSE(watch.take_picture(1, *request, {640, 360}, "asked before the frame came"));
    EXPECT_TRUE(watch.next_attempt(1)) << "one frame alone does not end the wait";
}

TEST(size_watch, the_latest_size_counts_and_attempts_run_out) {
    // The constructor argument caps the attempts at 3 in this case. After that, next_attempt gives
    // nothing.
    engine::size_watch_t watch(3);
    watch.await(1, {640, 360});
    const auto before = watch.next_attempt(1);
    // A second await replaces the first: frames of 640x360, and the request made before it, are
    // stale from here on.
    watch.await(1, {700, 500});
    EXPECT_FALSE(watch.accept(1, {640, 360}));
    ASSERT_TRUE(before);
    EXPECT_FALSE(watch.take_picture(1, *before, {640, 360}, "a")) << "asked for the older size";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto request = watch.next_attempt(1);
        ASSERT_TRUE(request) << attempt;
        EXPECT_EQ(request->size, (frame_size_t{700, 500}));
    }
    EXPECT_FALSE(watch.next_attempt(1));
    EXPECT_TRUE(watch.accept(1, {640, 360})) << "out of attempts, any frame shows again";
    watch.await(1, {640, 360});
    // forget drops the renewed wait, so a frame of any size shows.
    watch.forget(1);
    EXPECT_TRUE(watch.accept(1, {10, 10}));
}

}  // namespace
