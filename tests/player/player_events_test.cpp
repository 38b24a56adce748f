/*
 * Tests make_page_events, which turns control channel events into envelopes for pages: status and
 * quality reports go to main, connection changes go to hoverball. The first callback receives the
 * page and the event, and the second sends the player log to main. An optional third supplies the
 * clock that limits how often that log goes out.
 */
#include "client/player/player_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_text.hpp"

namespace {

using namespace tovik::player;

class page_events : public ::testing::Test {
protected:
    // Each delivery is recorded as the page name, a space and the event as compact JSON, and a
    // player log request is recorded as a fixed line.
    channel_events_t events = make_page_events(
        [this](const std::string& page, const Json::Value& event) {
            delivered.push_back(page + " " + tovik::to_compact_json(event));
        },
        [this] { delivered.push_back("main player log"); });

    std::vector<std::string> delivered;
};

TEST_F(page_events, status_goes_to_main) {
    Json::Value status(Json::objectValue);
    status["status"] = 1;
    status["retry"] = 0;
    status["msg"] = "ok";
    events.status(status);
    EXPECT_EQ(
        delivered,
        std::vector<std::string>{
            R"(main {"ips":{"msg":"ok","retry":0,"status":1},"type":"varnel_connect_status"})"});
}

TEST_F(page_events, connection_changes_go_to_the_hover_ball) {
    events.connection_state(true);
    events.connection_state(false);
    EXPECT_EQ(delivered, (std::vector<std::string>{
                             R"(hoverball {"ips":{"connect":true},"type":"varnel_tcp_conn"})",
                             R"(hoverball {"ips":{"connect":false},"type":"varnel_tcp_conn"})"}));
}

// Going by the case names, the two flags of connection_loss_t say whether the client closed the
// connection and whether the peer was the player.
struct loss_case_t {
    const char* name;
    connection_loss_t loss;
    bool player_log;
};

class page_events_loss : public page_events, public ::testing::WithParamInterface<loss_case_t> {};

TEST_P(page_events_loss, only_the_player_breaking_off_sends_its_log) {
    events.connection_lost(GetParam().loss);
    EXPECT_EQ(delivered, GetParam().player_log ? std::vector<std::string>{"main player log"}
                                               : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    losses, page_events_loss,
    ::testing::Values(loss_case_t{"player_broke_off", {false, true}, true},
                      loss_case_t{"client_closed_the_player", {true, true}, false},
                      loss_case_t{"another_peer_left", {false, false}, false},
                      loss_case_t{"client_closed_another_peer", {true, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock is a variable that the test moves. The interval counts from the last log sent, so a
// loss at the interval minus 1 ms is dropped and a loss at the full interval is logged.
TEST(page_events_rate, the_player_log_goes_at_most_once_per_interval) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    int logs = 0;
    const auto events = make_page_events([](const std::string&, const Json::Value&) {},
                                         [&] { ++logs; }, [&] { return now; });
    const connection_loss_t broke_off{false, true};
    events.connection_lost(broke_off);
    EXPECT_EQ(logs, 1);
    now += player_log_interval - std::chrono::milliseconds(1);
    events.connection_lost(broke_off);
    EXPECT_EQ(logs, 1) << "a second loss within the interval";
    now += std::chrono::milliseconds(1);
    events.connection_lost(broke_off);
    EXPECT_EQ(logs, 2) << "a loss a whole interval after the last log";
}

// The report's body is not parsed; it is nested as a string under data.
TEST_F(page_events, quality_report_travels_as_a_string) {
    events.quality_report(R"({"fps":60})");
    EXPECT_EQ(delivered,
              std::vector<std::string>{R"(main {"data":"{\"fps\":60}","type":"quality_report"})"});
}

}  // namespace
