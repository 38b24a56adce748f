/*
 * Checks the readers of per-process CPU load and resident memory against copies of the test
 * sleeper started under unique names. One copy is left idle and one is started with --spin, which
 * the test expects to show load. The load reader takes a pause callback. The test replaces it with
 * one that records each requested pause but sleeps only 300 ms, so both the pauses and the result
 * can be checked. An absent name must give -1 load without pausing and 0 bytes of working set.
 */
#include "foundation/process_stats.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/foundation/sleeper_copies.hpp"

namespace {

using testing_support::sleeper_copies_t;

TEST(process_cpu_load, measures_the_share_of_the_whole_machine) {
    sleeper_copies_t copies;
    const auto idle_name = sleeper_copies_t::unique_name("idle");
    const auto busy_name = sleeper_copies_t::unique_name("busy");
    const auto idle = copies.copy(idle_name);
    const auto busy = copies.copy(busy_name);
    ASSERT_TRUE(copies.start(idle));
    ASSERT_TRUE(copies.start(busy, L"--spin"));
    // Waiting for each report ensures both copies are running under their names before the
    // processes are looked up.
    sleeper_copies_t::wait_for_report(idle);
    sleeper_copies_t::wait_for_report(busy);

    std::vector<std::chrono::milliseconds> pauses;
    // The reader decides how long to pause; the recorder keeps that value while sleeping much
    // less, so the test stays short.
    const auto short_pause = [&](std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    // A sleeper that does nothing must measure exactly zero, not merely a small value.
    EXPECT_EQ(tovik::process_cpu_load(tovik::utf8_to_wide(idle_name), short_pause), 0.0f);
    const float busy_load = tovik::process_cpu_load(tovik::utf8_to_wide(busy_name), short_pause);
    // One busy thread can take at most one processor's share.
    const float one_processor = 100.0f / std::max(1u, std::thread::hardware_concurrency());
    EXPECT_GT(busy_load, 0.0f);
    // 10% slack over one processor's share; with 8 hardware threads the bound is 12.5 × 1.1 =
    // 13.75.
    EXPECT_LE(busy_load, one_processor * 1.1f);
    // Across both calls, each call must ask for exactly one pause of one second.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(1)));
}

TEST(process_cpu_load, is_minus_one_without_such_a_process) {
    int pauses = 0;
    EXPECT_EQ(tovik::process_cpu_load(tovik::utf8_to_wide(sleeper_copies_t::unique_name("absent")),
                                      [&](auto) { ++pauses; }),
              -1.0f);
    // No pause is requested once the process is found missing.
    EXPECT_EQ(pauses, 0);
}

TEST(process_working_set, gives_the_resident_bytes_of_the_last_match) {
    sleeper_copies_t copies;
    const auto name = sleeper_copies_t::unique_name("memory");
    const auto program = copies.copy(name);
    ASSERT_TRUE(copies.start(program));
    sleeper_copies_t::wait_for_report(program);
    const auto bytes = tovik::process_working_set(tovik::utf8_to_wide(name));
    // The bounds only rule out zero and absurd sizes; the last check expects the bytes to be a
    // whole number of kilobytes.
    EXPECT_GT(bytes, 64u * 1024);
    EXPECT_LT(bytes, 512u * 1024 * 1024);
    EXPECT_EQ(bytes % 1024, 0u);
    EXPECT_EQ(
        tovik::process_working_set(tovik::utf8_to_wide(sleeper_copies_t::unique_name("absent"))),
        0u);
}

}  // namespace
