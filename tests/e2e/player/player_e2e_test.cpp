// The player link end to end: the launch of the stand-in player, its control connection, the
// pages' events and commands, and its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/player/player_api_fixture.hpp"

namespace {

using player_testing::eventually;

class player_link : public player_testing::player_api_fixture_t {
protected:
    player_link() {
        // The pauses are real: the client waits for a real player to leave, which takes
        // milliseconds, and only a player that stays costs the described seconds.
        real_pauses = true;
        // Maps server versions to client directories: "3.1" starts the player from 20240314.1,
        // "3.2" from 20240501.2, and any other or no version from the default 20240101.1, which is
        // what the launch cases' directory field expects.
        dir.write("config/version.ini",
                  R"([config])"
                  "\n"
                  R"(version={"default":"20240101.1","ver":[{"ser":"3.1","cli":"20240314.1"},)"
                  R"({"ser":"3.2","cli":"20240501.2"}]})"
                  "\n");
    }
    // Runs only when a player is still alive, so a passing test that already quit its player sends
    // no second kill_progress.
    ~player_link() override {
        // A player a failed test left behind is asked to go, then ended.
        if (running()) {
            call("kill_progress", player_name);
        }
    }

    // Looks the player up by process name, so any process with that name counts, not only one this
    // test started.
    bool running() { return tovik::is_process_running(tovik::utf8_to_wide(player_name)); }

    // The params are passed as the page would send them; the launch cases show that the "%d" after
    // --port reaches the player as the channel's port. The returned string is the command's JSON
    // reply, compared verbatim by the tests.
    std::string start_player(const std::string& params) {
        Json::Value request(Json::objectValue);
        request["path"] = (dir.path() / "Varnel" / player_name).string();
        request["params"] = params;
        request["is_restart"] = false;
        return call("run_process", tovik::to_compact_json(request));
    }

    // Exactly one connection is required, so a first player whose link is still open alongside a
    // new one makes this wait fail.
    bool connected() {
        return eventually([&] { return channel().connection_count() == 1; });
    }

    // Only the first record line holds the argument list; a player that recorded nothing yields an
    // empty list, which then fails the comparison with the expected arguments.
    static std::vector<std::string> arguments(const std::filesystem::path& program) {
        std::vector<std::string> list;
        const auto lines = record_of(program);
        if (!lines.empty()) {
            for (const auto& argument : lines[0]["args"]) {
                list.push_back(argument.asString());
            }
        }
        return list;
    }

    static bool received(const std::filesystem::path& program, int type) {
        for (const auto& line : record_of(program)) {
            if (line["type"] == type) {
                return true;
            }
        }
        return false;
    }

    // Quits the player through the quit packet, as the pages do.
    void quit_player(const std::filesystem::path& program) {
        EXPECT_EQ(call("kill_progress", player_name), "");
        EXPECT_TRUE(eventually([&] { return !running(); }));
        const auto lines = record_of(program);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["type"], 65);
        EXPECT_EQ(lines.back()["length"], 20);
        EXPECT_EQ(lines.back()["body_hex"], "");
    }
};

// One launch scenario: the overrides go into config.ini, the params go to run_process, and the
// rest is what the launch must produce.
struct launch_case_t {
    const char* name;
    std::string overrides;  // config.ini lines of [override]
    std::string params;
    std::string directory;              // where the player must start from
    std::vector<std::string> expected;  // its arguments, "PORT" for the channel's port
    std::vector<int> modes;             // player modes posted to the main frame
    std::string log_line;               // an app log line that must be there, or ""
};

class player_launch : public player_link, public ::testing::WithParamInterface<launch_case_t> {};

TEST_P(player_launch, starts_the_stand_in_with_the_prepared_command_line) {
    const auto& c = GetParam();
    dir.write("config/config.ini", "[log]\nlevel=1\n[override]\n" + c.overrides);
    const auto program = place_player(c.directory, "");
    EXPECT_EQ(start_player(c.params), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(connected());
    // The port is known only once the channel runs, so the "PORT" placeholder is filled in after
    // the connection is seen.
    std::vector<std::string> expected = c.expected;
    for (auto& argument : expected) {
        if (argument == "PORT") {
            argument = std::to_string(port());
        }
    }
    EXPECT_EQ(arguments(program), expected);
    {
        // player_modes is read under the fixture's mutex.
        std::lock_guard lock(mutex);
        EXPECT_EQ(player_modes, c.modes);
    }
    if (!c.log_line.empty()) {
        std::string line = c.log_line;
        // Only the first "PORT" in the expected log line is replaced.
        if (const auto at = line.find("PORT"); at != std::string::npos) {
            line.replace(at, 4, std::to_string(port()));
        }
        EXPECT_TRUE(app_logged(line)) << line;
    }
    // The page's text is what is kept, and it is no JSON.
    EXPECT_EQ(call("query_process_params", player_name), R"({"code":-1,"data":"","msg":""})");
    quit_player(program);
}

// Examples: override_width turns the page's --width 1280 into 1920; old_version (3.1) drops
// --version and --exclusive and starts from 20240314.1; new_version_exclusive (3.2) keeps
// --exclusive 1 and posts player mode 1 to the main frame.
INSTANTIATE_TEST_SUITE_P(
    cases, player_launch,
    ::testing::Values(
        launch_case_t{"override_width",
                      "width=1920\n",
                      "--width 1280 --height 720 --port %d",
                      "20240101.1",
                      {"--width", "1920", "--height", "720", "--port", "PORT"},
                      {},
                      "Varnel config has override width=1920"},
        launch_case_t{"override_equal_to_the_page",
                      "width=1280\n",
                      "--width 1280 --port %d",
                      "20240101.1",
                      {"--width", "1280", "--port", "PORT"},
                      {},
                      ""},
        launch_case_t{"override_of_an_absent_option",
                      "fps=90\n",
                      "--width 1280 --port %d",
                      "20240101.1",
                      {"--width", "1280", "--port", "PORT"},
                      {},
                      "Varnel config has override fps=90"},
        launch_case_t{"old_version",
                      "",
                      "--version 3.1 --exclusive 1 --port %d",
                      "20240314.1",
                      {"--port", "PORT"},
                      {},
                      "Varnel cmdline2=  --port PORT"},
        launch_case_t{"new_version_exclusive",
                      "",
                      "--version 3.2 --exclusive 1 --port %d",
                      "20240501.2",
                      {"--exclusive", "1", "--port", "PORT"},
                      {1},
                      ""},
        launch_case_t{
            "no_version", "", "--exclusive 1 --port %d", "20240101.1", {"--port", "PORT"}, {}, ""},
        launch_case_t{"unlisted_version_falls_back_to_default",
                      "",
                      "--version 9.9 --port %d",
                      "20240101.1",
                      {"--port", "PORT"},
                      {},
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The second start comes while the first player is still connected; the second record file's
// existence shows the second player started, and connected() then shows its link alone is up.
TEST_F(player_link, a_running_player_is_asked_to_quit_before_the_next_starts) {
    const auto program = place_player("20240101.1", "");
    const auto first = dir.path() / "first.txt";
    const auto second = dir.path() / "second.txt";
    ASSERT_EQ(start_player("--record " + first.string() + " --port %d"),
              R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(connected());
    ASSERT_EQ(start_player("--record " + second.string() + " --port %d"),
              R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(second); }));
    ASSERT_TRUE(connected());
    // The first heard the quit packet; only the second runs.
    const std::string first_record = dir.read("first.txt");
    EXPECT_NE(first_record.find(R"("length":20)"), std::string::npos) << first_record;
    EXPECT_NE(first_record.find(R"("type":65)"), std::string::npos) << first_record;
    // Counting every process with the player's name shows the first one really ended rather than
    // merely closing its link.
    std::size_t copies = 0;
    for (const auto& process : tovik::list_processes()) {
        copies += process.name == tovik::utf8_to_wide(player_name) ? 1 : 0;
    }
    EXPECT_EQ(copies, 1u);
    call("kill_progress", player_name);
    EXPECT_TRUE(eventually([&] { return !running(); }));
    (void)program;
}

// Calls the group's launch directly rather than run_process, so the closing of the old link
// happens inside the launch itself.
TEST_F(player_link, the_launch_itself_closes_the_link_of_a_player_still_running) {
    place_player("20240101.1", "");
    const auto first = dir.path() / "first.txt";
    ASSERT_EQ(start_player("--record " + first.string() + " --port %d"),
              R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(connected());
    const auto program_path = (dir.path() / "Varnel" / player_name).string();
    const auto second = dir.path() / "second.txt";
    EXPECT_EQ(player_group().launch(program_path, "--record " + second.string() + " --port %d"),
              R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(second); }));
    ASSERT_TRUE(connected());
    // The first player left when its connection closed: no quit packet, no kill, no pause of
    // a second, and no player log for the main page.
    EXPECT_EQ(dir.read("first.txt").find(R"("type":65)"), std::string::npos);
    {
        std::lock_guard lock(mutex);
        // Every recorded pause must be 100 ms, and at least one must have happened.
        EXPECT_FALSE(sleeps.empty());
        for (auto slept : sleeps) {
            EXPECT_EQ(slept, std::chrono::milliseconds(100));
        }
    }
    // The marker acts as a fence: once it reaches the main page, a player log queued before it
    // would already be there too.
    player_group().deliver_event("main", Json::Value("marker"));
    ASSERT_TRUE(eventually([&] { return delivered_contains("main", "marker"); }));
    EXPECT_FALSE(delivered_contains("main", "log_info"));
    call("kill_progress", player_name);
    EXPECT_TRUE(eventually([&] { return !running(); }));
}

// The script sends a status, waits for a type 72 and a type 89 packet, and reports a no-op time of
// 12; the status arrives at the main page as status 1, retry 0, msg "linked".
TEST_F(player_link, status_video_settings_and_toast_travel_both_ways) {
    const auto program =
        place_player("20240101.1", "status 1 0 linked\nwait 72\nwait 89\nnoop 12\n");
    ASSERT_EQ(start_player("--port %d"), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually(
        [&] { return delivered_contains("main", R"("type":"varnel_connect_status")"); }));
    EXPECT_TRUE(delivered_contains(
        "main",
        R"({"code":0,"data":{"ips":{"msg":"linked","retry":0,"status":1},"type":"varnel_connect_status"},"msg":""})"));
    EXPECT_TRUE(delivered_contains("hoverball", R"("connect":true)"));
    EXPECT_EQ(call("varnel_cfg_video", R"({"fps":60})"), R"({"code":0,"data":"","msg":""})");
    // The toast is asked for with duration 0 and must reach the player with duration 5.
    EXPECT_EQ(call("varnel_show_toast", R"({"tip":"x","duration":0})"),
              R"({"code":0,"data":"","msg":""})");
    // The no-op report must land on the channel before varnel_nooptime is asked, or the command
    // would answer an older value.
    ASSERT_TRUE(eventually([&] { return channel().no_op_time() == 12; }));
    EXPECT_EQ(call("varnel_nooptime", ""), R"({"code":0,"data":12,"msg":""})");
    bool video = false;
    bool toast = false;
    for (const auto& line : record_of(program)) {
        // Length 31 is the 20-byte header plus the 10 bytes of {"fps":60} plus one zero byte,
        // which is why the body's hex must end in 00.
        if (line["type"] == 72) {
            video = line["length"] == 31 && line["body"] == R"({"fps":60})" &&
                    line["body_hex"].asString().ends_with("00") && line["flag"] == 3 &&
                    line["reserved"] == "0000000000000000";
        }
        if (line["type"] == 89) {
            toast = line["body"] == R"({"duration":5,"tip":"x"})";
        }
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(toast);
    quit_player(program);
    // The player went because the client asked: no player log for the main page. A player log
    // would be queued before the hover ball's event.
    ASSERT_TRUE(eventually([&] { return delivered_contains("hoverball", R"("connect":false)"); }));
    player_group().deliver_event("main", Json::Value("marker"));
    ASSERT_TRUE(eventually([&] { return delivered_contains("main", "marker"); }));
    EXPECT_FALSE(delivered_contains("main", "log_info"));
}

TEST_F(player_link, a_player_that_breaks_off_sends_its_log_to_the_main_page) {
    // Apart by more than a millisecond from the stand-in's own lines: one entry per time text.
    const auto program =
        place_player("20240101.1", "log error decoder died\nsleep 5\ndisconnect\n");
    ASSERT_EQ(start_player("--port %d"), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually([&] { return delivered_contains("main", "log_info"); }));
    // The expected JSON has its keys in sorted order.
    EXPECT_TRUE(delivered_contains("main", R"("info":" decoder died","level":"error")"));
    // Queued right after the player log.
    EXPECT_TRUE(eventually([&] { return delivered_contains("hoverball", R"("connect":false)"); }));
    EXPECT_TRUE(eventually([&] { return !running(); }));
    (void)program;
}

// Neither the header-only packet nor the oversized one may close the link; the following good
// delay report proves the connection is still read.
TEST_F(player_link, malformed_packets_leave_the_connection_up) {
    // A header announcing 20 bytes and no body, then a packet of 5000 bytes, larger than the
    // client's buffer, then a good delay.
    std::string oversized = "raw 676b702e 88130000 4000 0300 0000000000000000 ";
    // 4980 body bytes plus the 20-byte header make the 5000-byte packet.
    for (int i = 0; i < 5000 - 20; ++i) {
        oversized += "7b";
    }
    const auto program =
        place_player("20240101.1", "raw 676b702e 14000000 4000 0300 0000000000000000\n" +
                                       oversized + "\ndelay 6.5\nwait 65\n");
    ASSERT_EQ(start_player("--port %d"), R"({"code":0,"data":"","msg":""})");
    // The delay is compared exactly; 6.5 is exactly representable as a float.
    ASSERT_TRUE(eventually([&] { return channel().delay() == 6.5f; }));
    EXPECT_EQ(channel().connection_count(), 1u);
    EXPECT_FALSE(delivered_contains("hoverball", R"("connect":false)"));
    quit_player(program);
}

// A delay body that is no JSON leaves the channel's delay at -1, and varnel_delay then answers
// code -1 while still filling in its data fields.
TEST_F(player_link, an_invalid_delay_makes_varnel_delay_fail) {
    const auto program = place_player("20240101.1", "delay {Delay:\nwait 65\n");
    ASSERT_EQ(start_player("--port %d"), R"({"code":0,"data":"","msg":""})");
    ASSERT_TRUE(eventually([&] { return channel().delay() == -1.0f; }));
    EXPECT_EQ(call("varnel_delay", ""),
              R"({"code":-1,"data":{"delay":-1.0,"down":0.0,"no_op_time":0,"up":0.0},"msg":""})");
    quit_player(program);
}

}  // namespace
