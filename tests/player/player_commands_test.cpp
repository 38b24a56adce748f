// The player commands against a player on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/player/packet.hpp"
#include "tests/player/player_api_fixture.hpp"

namespace {

using namespace tovik::player;
using player_testing::eventually;
using player_testing::loopback_peer_t;

// Sends each command through the fixture's call and plays the player with a loopback_peer_t
// connected to the channel's port.
class player_commands : public player_testing::player_api_fixture_t {
protected:
    // The file name of this test binary, for tests where the channel must take the test's own
    // connection for the player.
    static std::string own_name() {
        return std::filesystem::read_symlink("/proc/self/exe").filename().string();
    }

    // A player that the channel has accepted.
    std::unique_ptr<loopback_peer_t> connect_player() {
        auto peer = std::make_unique<loopback_peer_t>(port());
        EXPECT_TRUE(peer->connected());
        // Waiting until the channel counts the connection keeps a command from going out before
        // there is anyone to receive it.
        EXPECT_TRUE(eventually([&] { return channel().connection_count() == 1; }));
        return peer;
    }
};

// The command answers with the plain success envelope and passes the page's text on verbatim,
// followed by its NUL.
TEST_F(player_commands, cfg_video_sends_the_page_text_with_its_nul) {
    auto player = connect_player();
    EXPECT_EQ(call("varnel_cfg_video", R"({"fps":60})"), R"({"code":0,"data":"","msg":""})");
    const auto packet = player->read_packet();
    ASSERT_TRUE(packet.has_value());
    ASSERT_EQ(packet->size(), 31u);
    // The length field covers the whole packet: 20 header bytes, 10 characters and the NUL.
    EXPECT_EQ(decode_header(packet->data()).length, 31u);
    EXPECT_EQ(decode_header(packet->data()).type, packet_type::cfg_video);
    EXPECT_EQ(packet->substr(20), std::string(R"({"fps":60})") + '\0');
}

// One toast command: the parameters given, the exact answer expected and the exact body of the
// toast packet expected.
struct toast_case_t {
    const char* name;
    std::string params;
    std::string answer;
    std::string sent;  // "" when nothing may be sent
};

class player_toast : public player_commands, public ::testing::WithParamInterface<toast_case_t> {};

TEST_P(player_toast, validates_and_sends) {
    auto player = connect_player();
    EXPECT_EQ(call("varnel_show_toast", GetParam().params), GetParam().answer);
    // A marker after it: the toast, when one was sent, arrives first.
    call("varnel_cfg_video", "marker");
    auto packet = player->read_packet();
    ASSERT_TRUE(packet.has_value());
    // When nothing was sent, the first packet read must already be the marker, which proves that
    // no toast went out ahead of it.
    if (!GetParam().sent.empty()) {
        EXPECT_EQ(*packet, make_packet(packet_type::toast, GetParam().sent));
        packet = player->read_packet();
        ASSERT_TRUE(packet.has_value());
    }
    EXPECT_EQ(*packet, make_packet(packet_type::cfg_video, "marker"));
}

// A duration below one, or one that is not an integer, becomes 5; other keys pass through, and
// keys come out in sorted order. A tip that is not a string, or parameters that are not JSON,
// answer code -1 and send nothing.
INSTANTIATE_TEST_SUITE_P(
    cases, player_toast,
    ::testing::Values(
        toast_case_t{"duration_below_one", R"({"tip":"x","duration":0})",
                     R"({"code":0,"data":"","msg":""})", R"({"duration":5,"tip":"x"})"},
        toast_case_t{"duration_kept", R"({"tip":"y","duration":7,"extra":true})",
                     R"({"code":0,"data":"","msg":""})",
                     R"({"duration":7,"extra":true,"tip":"y"})"},
        toast_case_t{"duration_not_an_integer", R"({"tip":"z","duration":"9"})",
                     R"({"code":0,"data":"","msg":""})", R"({"duration":5,"tip":"z"})"},
        toast_case_t{"tip_not_a_string", R"({"tip":3})",
                     R"({"code":-1,"data":"","msg":"参数tip类型异常"})", ""},
        toast_case_t{"not_json", "tip", R"({"code":-1,"data":"","msg":"参数异常"})", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A delay body that is not JSON sets the channel's delay to -1 and the answer's code to -1. A
// valid body sets both back, to the reported value and to code 0.
TEST_F(player_commands, delay_answers_minus_one_after_a_delay_that_is_no_json) {
    auto player = connect_player();
    ASSERT_TRUE(player->send(make_packet(packet_type::delay, "{Delay:")));
    ASSERT_TRUE(eventually([&] { return channel().delay() == -1.0f; }));
    EXPECT_EQ(call("varnel_delay", ""),
              R"({"code":-1,"data":{"delay":-1.0,"down":0.0,"no_op_time":0,"up":0.0},"msg":""})");
    ASSERT_TRUE(player->send(make_packet(packet_type::delay, R"({"Delay":12.5})")));
    ASSERT_TRUE(eventually([&] { return channel().delay() == 12.5f; }));
    EXPECT_EQ(call("varnel_delay", ""),
              R"({"code":0,"data":{"delay":12.5,"down":0.0,"no_op_time":0,"up":0.0},"msg":""})");
    // app_lines is read under the fixture's mutex, as app_logged does.
    std::lock_guard lock(mutex);
    for (const auto& [level, line] : app_lines) {
        EXPECT_EQ(line.find("varnel_delay"), std::string::npos) << "varnel_delay logs no call";
    }
}

// varnel_reset_conn sets the reported no-op time back to 0.
TEST_F(player_commands, no_op_time_is_zero_until_reported_and_after_a_reset) {
    auto player = connect_player();
    EXPECT_EQ(call("varnel_nooptime", ""), R"({"code":0,"data":0,"msg":""})");
    ASSERT_TRUE(player->send(make_packet(packet_type::no_op_time, R"({"no_op_time":30})")));
    ASSERT_TRUE(eventually([&] { return channel().no_op_time() == 30; }));
    EXPECT_EQ(call("varnel_nooptime", ""), R"({"code":0,"data":30,"msg":""})");
    EXPECT_EQ(call("varnel_reset_conn", ""), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(call("varnel_nooptime", ""), R"({"code":0,"data":0,"msg":""})");
}

// Before any status packet the data is an empty string. After one it holds the status, retry and
// message under lowercase keys.
TEST_F(player_commands, connect_status_answers_the_last_status) {
    auto player = connect_player();
    EXPECT_EQ(call("varnel_connect_status", ""), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(
        player->send(make_packet(packet_type::status, R"({"Status":1,"Retry":2,"MSG":"linked"})")));
    ASSERT_TRUE(eventually([&] { return channel().connected(); }));
    EXPECT_EQ(call("varnel_connect_status", ""),
              R"({"code":0,"data":{"msg":"linked","retry":2,"status":1},"msg":""})");
}

// With the test binary as the named player, a peer that leaves on its own yields connect true,
// then connect false, plus the player log on main. A peer the client closes yields only connect
// false.
TEST_F(player_commands, a_player_leaving_sends_both_events_a_closed_one_only_the_first) {
    const std::string up =
        R"({"code":0,"data":{"ips":{"connect":true},"type":"varnel_tcp_conn"},"msg":""})";
    const std::string down =
        R"({"code":0,"data":{"ips":{"connect":false},"type":"varnel_tcp_conn"},"msg":""})";
    // The player log the channel will read; its one record becomes the log_info entry, with info
    // keeping its leading space.
    dir.write("Varnel/logs/varnel.log", "[2024-03-14 12:00:01.000] [error] decoder died\r\n");
    // The peer is this test program: it plays the player.
    machine.player_name = own_name();
    // restart builds a fresh API object, so the channel takes up the new player name.
    restart();
    {
        auto player = connect_player();
        // Leaving this scope closes the peer, so the disconnect counts as the player breaking off.
        ASSERT_TRUE(eventually([&] { return delivered_to("hoverball").size() == 1; }));
    }
    ASSERT_TRUE(eventually([&] { return delivered_to("hoverball").size() == 2; }));
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 1; }));
    EXPECT_EQ(delivered_to("hoverball"), (std::vector<std::string>{up, down}));
    EXPECT_EQ(delivered_to("main")[0],
              R"({"code":0,"data":{"ips":[{"info":" decoder died","level":"error",)"
              R"("time":"2024-03-14 12:00:01.000"}],"type":"log_info"},"msg":""})");

    // This second player is closed by the client itself, and a loss of that kind sends no log.
    auto player = connect_player();
    ASSERT_TRUE(eventually([&] { return delivered_to("hoverball").size() == 3; }));
    channel().close_connections();
    ASSERT_TRUE(eventually([&] { return delivered_to("hoverball").size() == 4; }));
    // Whatever was queued before this marker has been delivered once it arrives.
    player_group().deliver_event("main", Json::Value("marker"));
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 2; }));
    EXPECT_EQ(delivered_to("main")[1], R"({"code":0,"data":"marker","msg":""})");
    // The fourth hoverball envelope is the disconnect, and main received only the marker after the
    // first log.
    EXPECT_EQ(delivered_to("hoverball")[3], down);
}

// Under the fixture's generated player name this test binary is not the player. Its leaving
// therefore sends the two hoverball events and no log.
TEST_F(player_commands, a_peer_that_is_not_the_player_leaving_sends_no_player_log) {
    dir.write("Varnel/logs/varnel.log", "[2024-03-14 12:00:01.000] [error] decoder died\r\n");
    { auto stranger = connect_player(); }
    ASSERT_TRUE(eventually([&] { return delivered_to("hoverball").size() == 2; }));
    player_group().deliver_event("main", Json::Value("marker"));
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 1; }));
    EXPECT_EQ(delivered_to("main")[0], R"({"code":0,"data":"marker","msg":""})");
    // The player log is read through a working copy at this path, so the copy's absence shows that
    // the log was never read.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "varnel.log")) << "the log was read";
}

// A status packet reaches main as varnel_connect_status, and a quality report's body reaches main
// passed on as a JSON string.
TEST_F(player_commands, status_and_quality_reach_the_main_page) {
    auto player = connect_player();
    ASSERT_TRUE(
        player->send(make_packet(packet_type::status, R"({"Status":0,"Retry":3,"MSG":"x"})")));
    ASSERT_TRUE(player->send(make_packet(packet_type::quality_report, R"({"rtt":7})")));
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 2; }));
    EXPECT_TRUE(delivered_contains(
        "main",
        R"({"code":0,"data":{"ips":{"msg":"x","retry":3,"status":0},"type":"varnel_connect_status"},"msg":""})"));
    EXPECT_TRUE(delivered_contains(
        "main", R"({"code":0,"data":{"data":"{\"rtt\":7}","type":"quality_report"},"msg":""})"));
}

}  // namespace

namespace {

// Only the varnel_get_log option type delivers anything, while any other type still answers
// success.
TEST_F(player_commands, cmd_opt_sends_the_player_log_to_the_main_page_on_request) {
    dir.write("Varnel/logs/varnel.log", "[2024-03-14 12:00:01.000] [info] ready\r\n");
    EXPECT_EQ(call("cmd_opt", R"({"type":"other"})"), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(call("cmd_opt", R"({"type":"varnel_get_log"})"), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 1; }));
    EXPECT_EQ(delivered_to("main")[0],
              R"({"code":0,"data":{"ips":[{"info":" ready","level":"info",)"
              R"("time":"2024-03-14 12:00:01.000"}],"type":"log_info"},"msg":""})");
    player_group().deliver_event("main", Json::Value("marker"));
    ASSERT_TRUE(eventually([&] { return delivered_to("main").size() == 2; }));
    EXPECT_EQ(delivered_to("main")[1], R"({"code":0,"data":"marker","msg":""})")
        << "the other option type delivered something";
}

}  // namespace
