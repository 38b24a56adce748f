/*
 * Exercises ping on two levels: icmp_pinger_t against loopback, skipped when no ICMP socket can be
 * opened, and the higher measure_address and measure_batch. measure_address makes tries minus one
 * discarded attempts with a 10 ms pause between, then one measured attempt, logging each at debug
 * level. measure_batch runs one task per distinct address on a thread pool and builds a JSON
 * object with the results in address byte order plus the given type.
 */
#include "net/ping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "net/icmp_pinger.hpp"
#include "net/ping_batch.hpp"

namespace net {
namespace {

// Collects log lines and their levels under a mutex, since pool threads log concurrently.
class log_lines_t {
public:
    logger::log_fn_t fn() {
        return [this](logger::level_t level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            levels_.push_back(level);
        };
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<logger::level_t> levels() {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<logger::level_t> levels_;
};

TEST(icmp_pinger, loopback_answers_with_the_sequence_sent) {
    icmp_pinger_t first;
    icmp_pinger_t second;
    if (!first.ready()) {
        GTEST_SKIP() << "this process may open neither a raw nor a datagram ICMP socket";
    }
    icmp_pinger_t::reply_t a;
    icmp_pinger_t::reply_t b;
    ASSERT_TRUE(first.icmp_ping("127.0.0.1", &a));
    ASSERT_TRUE(second.icmp_ping("127.0.0.1", &b));
    // One counter for the whole process.
    EXPECT_EQ(static_cast<std::uint16_t>(a.sequence + 1), b.sequence);
    EXPECT_EQ(a.data_bytes, 32u);
    EXPECT_EQ(a.ttl, 64);
    EXPECT_LT(a.round_trip_ms, 100u);
    // Names under .invalid never resolve, so the ping fails.
    EXPECT_FALSE(first.icmp_ping("no-such-host.invalid", &a));
}

TEST(measure_address, discarded_attempts_then_the_measured_one_on_loopback) {
    if (!icmp_pinger_t().ready()) {
        GTEST_SKIP() << "this process may open neither a raw nor a datagram ICMP socket";
    }
    log_lines_t log;
    int sleeps = 0;
    measure_options_t options;
    // An injected sleep keeps the test from waiting and checks each pause is 10 ms.
    options.sleep = [&](std::chrono::milliseconds pause) {
        EXPECT_EQ(pause.count(), 10);
        ++sleeps;
    };
    const ping_result_t result = measure_address("127.0.0.1", 3, log.fn(), options);
    EXPECT_EQ(result.ip, "127.0.0.1");
    EXPECT_GE(result.take_up_time, 0);
    // Three tries give two discarded attempts, try_cnt 0 and 1, with two pauses, then the measured
    // one.
    EXPECT_EQ(sleeps, 2);
    const std::vector<std::string> expected = {
        "try ping ip=127.0.0.1,try_cnt=0", "try ping ip=127.0.0.1,try_cnt=1",
        "单 ping ip=127.0.0.1,time=" + std::to_string(result.take_up_time)};
    EXPECT_EQ(log.lines(), expected);
    for (auto level : log.levels()) {
        EXPECT_EQ(level, logger::level_t::debug);
    }
}

TEST(measure_batch, one_task_per_distinct_address_answered_in_byte_order) {
    const auto request =
        parse_ping_request(R"({"ips":["10.0.0.9","10.0.0.10","10.0.0.9"],"tryCnts":3})");
    ASSERT_TRUE(request);
    tovik::thread_pool_t pool(4);
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> calls;
    const Json::Value data =
        measure_batch(*request, "s_ping", pool, [&](const std::string& ip, int tries) {
            std::lock_guard lock(mutex);
            calls.emplace_back(ip, tries);
            // -1 shows up in the JSON below as 4294967295, i.e. written as unsigned 32-bit.
            return ping_result_t{ip, ip == "10.0.0.9" ? -1 : 7};
        });
    // Tasks run in any order on the pool, so calls are sorted before comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"10.0.0.10", 3}, {"10.0.0.9", 3}}));
    EXPECT_EQ(tovik::to_compact_json(data),
              R"({"ips":[{"ip":"10.0.0.10","take_up_time":7},)"
              R"({"ip":"10.0.0.9","take_up_time":4294967295}],"type":"s_ping"})");
}

TEST(measure_batch, real_loopback_addresses_each_after_their_discarded_attempts) {
    if (!icmp_pinger_t().ready()) {
        GTEST_SKIP() << "this process may open neither a raw nor a datagram ICMP socket";
    }
    const auto request =
        parse_ping_request(R"({"ips":["127.0.0.2","127.0.0.1","127.0.0.2"],"tryCnts":3})");
    ASSERT_TRUE(request);
    tovik::thread_pool_t pool(4);
    log_lines_t log;
    const Json::Value data = measure_batch(
        *request, "ping", pool,
        [&](const std::string& ip, int tries) { return measure_address(ip, tries, log.fn()); });
    ASSERT_EQ(data["ips"].size(), 2u);
    EXPECT_EQ(data["ips"][0]["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(data["ips"][1]["ip"].asString(), "127.0.0.2");
    EXPECT_EQ(data["type"].asString(), "ping");
    const auto lines = log.lines();
    // Lines of the two addresses may interleave, so order is checked per address: its two try
    // lines, then its measured line, and exactly three lines in all.
    for (const std::string ip : {"127.0.0.1", "127.0.0.2"}) {
        const auto at = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        const auto first = at("try ping ip=" + ip + ",try_cnt=0");
        const auto second = at("try ping ip=" + ip + ",try_cnt=1");
        const auto measured = std::find_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) {
                                               return l.starts_with("单 ping ip=" + ip + ",");
                                           }) -
                              lines.begin();
        ASSERT_LT(measured, static_cast<long>(lines.size())) << ip;
        EXPECT_LT(first, second);
        EXPECT_LT(second, measured);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    // The trailing comma keeps one address from matching a longer
                                    // one that starts with it.
                                    return l.find("ip=" + ip + ",") != std::string::npos;
                                }),
                  3);
    }
}

}  // namespace
}  // namespace net
