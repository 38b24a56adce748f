// Painted frames off the caller's thread, newest first when the sink falls behind.
#include "platform/engine/paint_decoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.hpp"

namespace {

// "WxH" stands for an encoded frame of that size; anything else is no image.
bool decode_size(const std::string& encoded, engine::paint_frame_t& frame) {
    return std::sscanf(encoded.c_str(), "%dx%d", &frame.width, &frame.height) == 2;
}

struct sink_t {
    std::mutex mutex;
    std::condition_variable wake;
    bool blocked = false;
    std::vector<std::string> frames;  // "browser:WxH"
    std::vector<std::thread::id> threads;

    void take(engine::paint_frame_t frame) {
        std::unique_lock lock(mutex);
        frames.push_back(std::to_string(frame.browser) + ":" + std::to_string(frame.width) + "x" +
                         std::to_string(frame.height));
        threads.push_back(std::this_thread::get_id());
        wake.notify_all();
        wake.wait(lock, [this] { return !blocked; });
    }
    void block(bool on) {
        {
            std::lock_guard lock(mutex);
            blocked = on;
        }
        wake.notify_all();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

class paint_decoder_test : public testing::Test {
protected:
    void SetUp() override {
        decoder.set_sink([this](engine::paint_frame_t frame) { sink.take(std::move(frame)); });
        decoder.start();
    }
    void TearDown() override {
        sink.block(false);
        decoder.stop();
    }
    sink_t sink;
    engine::paint_decoder_t decoder{decode_size, {}};
};

TEST_F(paint_decoder_test, a_slow_sink_gets_the_newest_frame_of_each_browser) {
    sink.block(true);
    decoder.submit(1, "10x10");
    ASSERT_TRUE(testing_support::eventually([&] { return sink.count() == 1; }));
    // While the sink holds the first frame, four more arrive for browser 1 and one for 2.
    for (const auto* frame : {"11x11", "12x12", "13x13", "14x14"}) {
        decoder.submit(1, frame);
    }
    decoder.submit(2, "20x20");
    sink.block(false);
    ASSERT_TRUE(testing_support::eventually([&] { return sink.count() == 3; }));
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.frames, (std::vector<std::string>{"1:10x10", "1:14x14", "2:20x20"}));
    for (const auto& thread : sink.threads) {
        EXPECT_NE(thread, std::this_thread::get_id()) << "the sink runs on the paint thread";
    }
}

TEST_F(paint_decoder_test, undecodable_and_forgotten_frames_reach_no_sink) {
    decoder.submit(1, "not an image");
    sink.block(true);
    decoder.submit(1, "10x10");
    ASSERT_TRUE(testing_support::eventually([&] { return sink.count() == 1; }));
    decoder.submit(2, "20x20");
    decoder.forget(2);  // hidden before it was painted
    decoder.submit(1, "11x11");
    // Browsers are served lowest first, so browser 3's frame comes after any left for 2.
    decoder.submit(3, "30x30");
    sink.block(false);
    ASSERT_TRUE(testing_support::eventually([&] { return sink.count() == 3; }));
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.frames, (std::vector<std::string>{"1:10x10", "1:11x11", "3:30x30"}));
}

TEST(paint_decoder_forget, a_frame_being_decoded_when_its_browser_is_forgotten_is_not_painted) {
    std::mutex mutex;
    std::vector<std::string> painted;
    engine::paint_decoder_t* decoding = nullptr;
    engine::paint_decoder_t decoder{[&](const std::string& encoded, engine::paint_frame_t& frame) {
                                        // Hidden while this frame is decoded.
                                        if (encoded == "10x10") {
                                            decoding->forget(1);
                                        }
                                        return decode_size(encoded, frame);
                                    },
                                    {}};
    decoding = &decoder;
    decoder.set_sink([&](engine::paint_frame_t frame) {
        std::lock_guard lock(mutex);
        painted.push_back(std::to_string(frame.browser) + ":" + std::to_string(frame.width));
    });
    decoder.start();
    decoder.submit(1, "10x10");
    // Browsers are served lowest first: browser 2's frame comes after browser 1's.
    decoder.submit(2, "20x20");
    EXPECT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        return !painted.empty();
    }));
    // Shown again, its next frame is painted.
    decoder.submit(1, "11x11");
    EXPECT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        return painted.size() == 2;
    }));
    decoder.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(painted, (std::vector<std::string>{"2:20", "1:11"}));
}

TEST(paint_decoder_quiet, a_run_of_frames_that_stops_is_told_once) {
    std::mutex mutex;
    std::vector<engine::browser_id_t> quiet;
    engine::paint_decoder_t decoder{decode_size,
                                    {},
                                    [&](engine::browser_id_t browser) {
                                        std::lock_guard lock(mutex);
                                        quiet.push_back(browser);
                                    },
                                    std::chrono::milliseconds(20)};
    const auto told = [&](std::size_t count) {
        EXPECT_TRUE(testing_support::eventually([&] {
            std::lock_guard lock(mutex);
            return quiet.size() >= count;
        }));
        std::lock_guard lock(mutex);
        return quiet;
    };
    decoder.start();
    // Each case ends no earlier than those before it, which the thread checks first: a case
    // that should have been told would be in the list by then.
    decoder.submit(1, "10x10");  // one frame alone: the answer to a picture asked for
    decoder.submit_picture(3, "1x1");
    decoder.submit_picture(3, "1x1");  // pictures asked for are no run
    decoder.submit(2, "10x10");
    decoder.submit(2, "11x11");
    EXPECT_EQ(told(1), (std::vector<engine::browser_id_t>{2}));
    EXPECT_EQ(decoder.submitted(1), 1u);
    EXPECT_EQ(decoder.submitted(2), 2u);
    EXPECT_EQ(decoder.submitted(3), 0u);

    // The frame a picture asked for brings is alone again; a browser forgotten before its
    // run ends is not told.
    decoder.submit(2, "12x12");
    decoder.submit(5, "1x1");
    decoder.submit(5, "1x1");
    decoder.forget(5);
    decoder.submit(4, "1x1");
    decoder.submit(4, "1x1");
    EXPECT_EQ(told(2), (std::vector<engine::browser_id_t>{2, 4}));
    decoder.stop();
}

}  // namespace
