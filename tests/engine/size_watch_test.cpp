#include "platform/engine/size_watch.hpp"

#include <gtest/gtest.h>

namespace {

using engine::frame_size_t;

TEST(size_watch, a_browser_that_waits_for_nothing_shows_every_frame) {
    engine::size_watch_t watch;
    EXPECT_TRUE(watch.accept(1, {400, 300}));
    EXPECT_FALSE(watch.fulfils(1, {400, 300})) << "nothing was asked for";
    EXPECT_FALSE(watch.next_attempt(1));
}

TEST(size_watch, frames_of_another_size_are_stale_until_one_of_the_awaited_size_comes) {
    engine::size_watch_t watch;
    watch.await(1, {640, 360});
    EXPECT_FALSE(watch.accept(1, {400, 300}));
    EXPECT_TRUE(watch.accept(2, {400, 300})) << "another browser waits for nothing";
    EXPECT_TRUE(watch.accept(1, {640, 360}));
    EXPECT_TRUE(watch.accept(1, {400, 300})) << "the wait has ended";
    EXPECT_FALSE(watch.next_attempt(1));
}

TEST(size_watch, a_picture_asked_for_is_shown_only_when_it_ends_the_wait) {
    engine::size_watch_t watch;
    watch.await(1, {640, 360});
    EXPECT_FALSE(watch.fulfils(1, {400, 300}));
    EXPECT_TRUE(watch.fulfils(1, {640, 360}));
    // A frame of the page came first: the picture asked for is older and stays unshown.
    watch.await(1, {800, 600});
    EXPECT_TRUE(watch.accept(1, {800, 600}));
    EXPECT_FALSE(watch.fulfils(1, {800, 600}));
}

TEST(size_watch, the_latest_size_counts_and_attempts_run_out) {
    engine::size_watch_t watch(3);
    watch.await(1, {640, 360});
    watch.await(1, {700, 500});
    EXPECT_FALSE(watch.accept(1, {640, 360}));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto size = watch.next_attempt(1);
        ASSERT_TRUE(size) << attempt;
        EXPECT_EQ(*size, (frame_size_t{700, 500}));
    }
    EXPECT_FALSE(watch.next_attempt(1));
    EXPECT_TRUE(watch.accept(1, {640, 360})) << "out of attempts, any frame shows again";
    watch.await(1, {640, 360});
    watch.forget(1);
    EXPECT_TRUE(watch.accept(1, {10, 10}));
}

}  // namespace
