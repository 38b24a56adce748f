// The ping commands: answered at once, measured on the ping queue, delivered to the main page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/api/ping_commands.hpp"
#include "foundation/json_text.hpp"
#include "foundation/task_queue.hpp"
#include "foundation/thread_pool.hpp"
#include "net/icmp_pinger.hpp"
#include "tests/api/command_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// The ping group on a queue and pool of its own, without pauses between attempts.
class ping_commands_test : public testing_support::command_fixture_t {
protected:
    ping_commands_test() {
        // Only the ping group is registered, so call() reaches ping's commands alone.
        register_groups({.ping = &ping});
        // The queue is started before any test calls, so work the commands place on it runs while
        // next_delivery waits.
        queue.start();
    }

    // The queue stops in the body, before the members go in reverse order: ping, then queue, then
    // pool.
    ~ping_commands_test() override { queue.stop(); }

    // The content of the next delivery, waited for with a generous deadline.
    std::pair<std::string, std::string> next_delivery() {
        // Deliveries are handed out in arrival order, and taken_ counts those already returned.
        // The list is read only under the fixture's mutex. On a 20 second timeout a failure is
        // added and an empty pair is returned.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (delivered.size() > taken_) {
                    return delivered[taken_++];
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "nothing delivered";
        return {};
    }

    // Substring search over every line the application log has recorded so far, so counts add up
    // across calls within one test.
    std::vector<std::string> lines_containing(const std::string& part) {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& [level, text] : app_lines) {
            if (text.find(part) != std::string::npos) {
                found.push_back(text);
            }
        }
        return found;
    }

    // Tests needing real echoes skip when a freshly made pinger is not ready.
    static bool can_ping() { return net::icmp_pinger_t().ready(); }

    std::size_t taken_ = 0;
    tovik::thread_pool_t pool{2};
    tovik::task_queue_t queue;
    // The no-op sleep lets attempts follow one another without waiting.
    tovik::ping_commands_t ping{{.log = app_log(),
                                 .queue = queue,
                                 .pool = pool,
                                 .deliver = deliver(),
                                 .options = {.sleep = [](std::chrono::milliseconds) {}}}};
};

TEST_F(ping_commands_test, both_commands_answer_empty_and_push_their_typed_result) {
    if (!can_ping()) {
        GTEST_SKIP() << "this process may open neither a raw nor a datagram ICMP socket";
    }
    for (const std::string type : {"ping", "s_ping"}) {
        const std::string params = R"({"ips":["127.0.0.2","127.0.0.1","127.0.0.2"],"tryCnts":3})";
        // An empty answer comes at once; the result arrives later through the delivery.
        EXPECT_EQ(call(type, params), "");
        const auto [wnd_id, content] = next_delivery();
        EXPECT_EQ(wnd_id, "main");
        Json::Value envelope;
        ASSERT_TRUE(tovik::parse_json(content, envelope)) << content;
        EXPECT_EQ(envelope["code"].asInt(), 0);
        EXPECT_EQ(envelope["msg"].asString(), "");
        const Json::Value& data = envelope["data"];
        EXPECT_EQ(data["type"].asString(), type);
        ASSERT_EQ(data["ips"].size(), 2u) << content;
        EXPECT_EQ(data["ips"][0]["ip"].asString(), "127.0.0.1");
        EXPECT_EQ(data["ips"][1]["ip"].asString(), "127.0.0.2");
        // A loopback echo is expected to give a take_up_time under 100.
        EXPECT_LT(data["ips"][0]["take_up_time"].asUInt(), 100u);
        EXPECT_EQ(lines_containing(type + "(" + params + ")").size(), 1u);
        EXPECT_EQ(lines_containing("本次ping结果：" + content).size(), 1u);
    }
    // Two discarded attempts per address and call.
    EXPECT_EQ(lines_containing("try ping ip=127.0.0.1,try_cnt=1").size(), 2u);
    // Lines accumulate over the two passes, so these counts cover the ping and s_ping calls
    // together.
    EXPECT_EQ(lines_containing("try ping ip=127.0.0.1,try_cnt=2").size(), 0u);
}

TEST_F(ping_commands_test, attempts_follow_try_counts) {
    if (!can_ping()) {
        GTEST_SKIP() << "this process may open neither a raw nor a datagram ICMP socket";
    }
    struct attempt_case_t {
        std::string ip;
        const char* params;
        std::size_t discarded;
    };
    const std::vector<attempt_case_t> cases = {
        {"127.0.0.3", R"({"ips":["127.0.0.3"],"tryCnts":0})", 0},
        {"127.0.0.4", R"({"ips":["127.0.0.4"]})", 0},
        {"127.0.0.5", R"({"ips":["127.0.0.5"],"tryCnts":"abc"})", 1},
    };
    for (const auto& c : cases) {
        call("ping", c.params);
        // Waiting for the delivery ensures the attempts have been logged before they are counted.
        next_delivery();
        const std::string& ip = c.ip;
        EXPECT_EQ(lines_containing("try ping ip=" + ip + ",").size(), c.discarded) << c.params;
        EXPECT_EQ(lines_containing("单 ping ip=" + ip + ",").size(), 1u) << c.params;
    }
}

TEST_F(ping_commands_test, unreadable_parameters_still_push_the_failure_envelope) {
    // There is no can_ping check here because the parameters fail to parse before any echo is
    // sent, and the answer is still empty.
    EXPECT_EQ(call("s_ping", "not json"), "");
    const auto [wnd_id, content] = next_delivery();
    EXPECT_EQ(wnd_id, "main");
    // The failure envelope has code -1 with empty data and message, and no result line is logged.
    EXPECT_EQ(content, R"({"code":-1,"data":"","msg":""})");
    EXPECT_TRUE(lines_containing("本次ping结果").empty());
}

}  // namespace
