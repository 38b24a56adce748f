// The compact writer and the strict parse keep a reader and a writer for each thread: what one
// text leaves behind must never reach the next, on any thread.
#include "foundation/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The first object is long so that any leftover from writing it would show in the short text
// written next on the same thread. Its 1022 characters are the 20 of {"list":[1],"text":" (keys
// sorted), then the 1000 x's, then the closing "} (2).
TEST(json_text, each_text_stands_alone_after_longer_or_broken_ones) {
    Json::Value long_value;
    long_value["text"] = std::string(1000, 'x');
    long_value["list"].append(1);
    EXPECT_EQ(tovik::to_compact_json(long_value).size(), 1022u);
    Json::Value short_value;
    short_value["b"] = "é\n";
    short_value["a"] = 1;
    // The keys come out sorted ("a" before "b") whatever order they were set in. The é stays as
    // its UTF-8 bytes, while the newline is written as the two characters \n.
    EXPECT_EQ(tovik::to_compact_json(short_value), R"({"a":1,"b":"é\n"})");

    Json::Value parsed;
    std::string error;
    // Two failed parses, one cut short and one with text after its single value, come before a
    // good one. The good parse must not be affected by either. The error string is optional: the
    // second call passes none.
    EXPECT_FALSE(tovik::parse_json(R"({"a":)", parsed, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(tovik::parse_json(R"({"a":1} extra)", parsed)) << "one value only";
    ASSERT_TRUE(tovik::parse_json(R"({"a":[1,2]})", parsed));
    EXPECT_EQ(parsed["a"][1].asInt(), 2);
}

// Each of four threads writes and reads back 2000 objects and counts its own mismatches in its own
// slot of wrong, so no counter is shared between threads.
TEST(json_text, threads_write_and_parse_side_by_side) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([thread, &wrong] {
            for (int round = 0; round < 2000; ++round) {
                Json::Value value;
                value["thread"] = thread;
                value["round"] = round;
                Json::Value back;
                if (!tovik::parse_json(tovik::to_compact_json(value), back) || back != value) {
                    ++wrong[thread];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Comparing the whole vector shows which thread saw a mismatch.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
