#include "client/player/player_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tovik::player;

// Holds queued tasks until the test runs them, so deliveries on the caller's thread show.
class page_events : public ::testing::Test {
protected:
    channel_events_t events =
        make_page_events({[this](std::function<void()> task) { queued.push_back(std::move(task)); },
                          [this](const std::string& page, const std::string& content) {
                              delivered.push_back(page + " " + content);
                          },
                          [] {
                              Json::Value log(Json::objectValue);
                              log["type"] = "log_info";
                              log["ips"] = Json::Value(Json::arrayValue);
                              return log;
                          }});

    std::vector<std::string> run_queue() {
        for (auto& task : queued) {
            task();
        }
        queued.clear();
        return delivered;
    }

    std::vector<std::function<void()>> queued;
    std::vector<std::string> delivered;
};

TEST_F(page_events, status_goes_to_main_through_the_queue) {
    Json::Value status(Json::objectValue);
    status["status"] = 1;
    status["retry"] = 0;
    status["msg"] = "ok";
    events.status(status);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(run_queue(), std::vector<std::string>{
                               R"(main {"code":0,"data":{"ips":{"msg":"ok","retry":0,"status":1},)"
                               R"("type":"varnel_connect_status"},"msg":""})"});
}

TEST_F(page_events, connection_changes_go_to_the_hover_ball) {
    events.connection_state(true);
    events.connection_state(false);
    EXPECT_EQ(
        run_queue(),
        (std::vector<std::string>{
            R"(hoverball {"code":0,"data":{"ips":{"connect":true},"type":"varnel_tcp_conn"},"msg":""})",
            R"(hoverball {"code":0,"data":{"ips":{"connect":false},"type":"varnel_tcp_conn"},"msg":""})"}));
}

TEST_F(page_events, only_a_loss_the_client_did_not_cause_sends_the_player_log) {
    events.connection_lost(true);
    EXPECT_TRUE(queued.empty());
    events.connection_lost(false);
    EXPECT_EQ(run_queue(), std::vector<std::string>{
                               R"(main {"code":0,"data":{"ips":[],"type":"log_info"},"msg":""})"});
}

TEST_F(page_events, quality_report_travels_as_a_string) {
    events.quality_report(R"({"fps":60})");
    EXPECT_EQ(
        run_queue(),
        std::vector<std::string>{
            R"(main {"code":0,"data":{"data":"{\"fps\":60}","type":"quality_report"},"msg":""})"});
}

}  // namespace
