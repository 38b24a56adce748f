#include "client/player/player_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_text.hpp"

namespace {

using namespace tovik::player;

class page_events : public ::testing::Test {
protected:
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

TEST_F(page_events, only_a_loss_the_client_did_not_cause_sends_the_player_log) {
    events.connection_lost(true);
    EXPECT_TRUE(delivered.empty());
    events.connection_lost(false);
    EXPECT_EQ(delivered, std::vector<std::string>{"main player log"});
}

TEST_F(page_events, quality_report_travels_as_a_string) {
    events.quality_report(R"({"fps":60})");
    EXPECT_EQ(delivered,
              std::vector<std::string>{R"(main {"data":"{\"fps\":60}","type":"quality_report"})"});
}

}  // namespace
