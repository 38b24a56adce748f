/*
 * Exercises control_channel_t, the local TCP channel between the client and a player. It parses
 * framed packets into a stored delay, idle time and status, turns them into events, sends commands
 * back, limits connections and log volume, and stops the player. Some tests call dispatch directly
 * with a packet type and body. Others start the channel and talk to it through loopback_peer_t
 * sockets, polling with eventually because reading happens on the channel's own threads. The
 * fixture's fake hooks replace port probing, player checks, kills and sleeps, and channel_limits_t
 * shrinks caps and time-outs so limits are reached in milliseconds.
 */
#include "client/player/control_channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/player/channel_fixture.hpp"
#include "tests/support/listening_address.hpp"

namespace {

using namespace tovik::player;
using namespace std::chrono_literals;
using namespace std::string_literals;
using player_testing::eventually;
using player_testing::loopback_peer_t;
using level_t = logger::level_t;

// Names the fixture so the tests below read as control_channel cases; each test gets a new channel
// with empty records.
class control_channel : public player_testing::channel_fixture_t {};

// What one packet body does to the stored state and the events.
struct dispatch_case_t {
    const char* name;
    std::uint16_t type;
    std::string body;
    // The delay and idle time the channel must hold after the packet.
    float delay;
    Json::Value no_op_time;
    std::string event;  // expected event, "" for none
    level_t level;      // expected log line's level, when line is set
    std::string line;
};

class control_channel_dispatch : public control_channel,
                                 public ::testing::WithParamInterface<dispatch_case_t> {};

// Events are awaited with eventually because they may arrive from another thread; when none is
// expected, the event list must already be empty.
TEST_P(control_channel_dispatch, stores_and_reports) {
    const auto& c = GetParam();
    channel.dispatch(c.type, c.body);
    EXPECT_FLOAT_EQ(channel.delay(), c.delay);
    EXPECT_EQ(channel.no_op_time(), c.no_op_time);
    if (!c.event.empty()) {
        EXPECT_TRUE(eventually([&] { return has_event(c.event); })) << c.event;
    } else {
        EXPECT_TRUE(events().empty());
    }
    if (!c.line.empty()) {
        EXPECT_TRUE(logged(c.level, c.line)) << c.line;
    }
}

// The types used are 64 for delay, 66 status, 67 idle time, 96 quality report and 70 unknown. A
// delay body that is not JSON leaves -1, while a JSON Delay that is not a number leaves 0 and logs
// the conversion error at debug. Status keys come out lower-cased. Bad quality JSON logs a
// warning. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    packets, control_channel_dispatch,
    ::testing::Values(
        dispatch_case_t{"delay", 64, R"({"Delay":23.5})", 23.5f, 0, "", level_t::info, ""},
        dispatch_case_t{"delay_not_json", 64, "{Delay", -1.0f, 0, "", level_t::info, ""},
        dispatch_case_t{"delay_as_text", 64, R"({"Delay":"x"})", 0.0f, 0, "", level_t::debug,
                        "parse [64] pack catch:Value is not convertible to float."},
        dispatch_case_t{"status", 66, R"({"Status":1,"Retry":2,"MSG":"ok"})", 0.0f, 0,
                        R"(status:{"msg":"ok","retry":2,"status":1})", level_t::info, ""},
        dispatch_case_t{"status_not_json", 66, "nope", 0.0f, 0, "", level_t::info, ""},
        dispatch_case_t{"idle", 67, R"({"no_op_time":42})", 0.0f, 42, "", level_t::info, ""},
        dispatch_case_t{"idle_not_json", 67, "}", 0.0f, 0, "", level_t::info, ""},
        dispatch_case_t{"quality", 96, R"({"fps":59})", 0.0f, 0, R"(quality:{"fps":59})",
                        level_t::info, ""},
        dispatch_case_t{"quality_not_json", 96, "fps", 0.0f, 0, "", level_t::warning,
                        "recv QUALITY_REPORT cannot parse json[96], fps"},
        dispatch_case_t{"unknown", 70, "hello", 0.0f, 0, "", level_t::debug,
                        "recv an unknow pack[70][hello]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_channel, connected_flag_follows_the_last_status) {
    // A status of 3 counts as connected and 0 as not, and last_status keeps the lower-cased key.
    channel.dispatch(packet_type::status, R"({"Status":3})");
    EXPECT_TRUE(channel.connected());
    EXPECT_EQ(channel.last_status()["status"], 3);
    channel.dispatch(packet_type::status, R"({"Status":0,"Retry":1,"MSG":"lost"})");
    EXPECT_FALSE(channel.connected());
}

TEST_F(control_channel, reset_clears_delay_and_idle_time) {
    channel.dispatch(packet_type::delay, R"({"Delay":9})");
    channel.dispatch(packet_type::no_op_time, R"({"no_op_time":5})");
    channel.reset_player_state();
    EXPECT_FLOAT_EQ(channel.delay(), 0.0f);
    EXPECT_EQ(channel.no_op_time(), Json::Value(0));
}

TEST_F(control_channel, quality_report_after_the_pool_stopped_is_logged) {
    tovik::player::channel_system_t system = make_system();
    // Acts like a stopped pool: dispatch catches the throw from commit and logs it at debug with
    // the packet type, instead of passing it to the caller.
    system.commit = [](std::function<void()>) {
        throw std::runtime_error("commit on ThreadPool is stopped.");
    };
    control_channel_t stopped(recorded_log(), make_events(), system);
    stopped.dispatch(packet_type::quality_report, "{}");
    EXPECT_TRUE(logged(level_t::debug, "parse [96] pack catch:commit on ThreadPool is stopped."));
}

// However many reports come while the pool is busy, one task waits there, and it carries the
// newest report.
TEST_F(control_channel, quality_reports_wait_for_the_pool_one_at_a_time) {
    std::vector<std::function<void()>> committed;
    tovik::player::channel_system_t system = make_system();
    // Tasks are kept rather than run, so the test decides when the pool reaches them.
    system.commit = [&](std::function<void()> task) { committed.push_back(std::move(task)); };
    control_channel_t busy(recorded_log(), make_events(), system);
    for (int i = 0; i < 1000; ++i) {
        busy.dispatch(packet_type::quality_report, R"({"n":)" + std::to_string(i) + "}");
    }
    // A thousand reports while the first task waits still leave a single task, so reports do not
    // pile up in the pool.
    ASSERT_EQ(committed.size(), 1u);
    committed[0]();
    // Once the waiting task has run, the next report commits a new task.
    busy.dispatch(packet_type::quality_report, R"({"n":"next"})");
    ASSERT_EQ(committed.size(), 2u);
    committed[1]();
    // The first task delivers only the newest report, 999; the 999 before it are never reported.
    EXPECT_EQ(events(),
              (std::vector<std::string>{R"(quality:{"n":999})", R"(quality:{"n":"next"})"}));
}

TEST_F(control_channel, quality_report_whose_delivery_fails_is_logged) {
    tovik::player::channel_events_t events = make_events();
    // The throw escapes the events callback; the channel logs it as an error and does not let it
    // out of dispatch.
    events.quality_report = [](const std::string&) { throw std::runtime_error("page gone"); };
    control_channel_t failing(recorded_log(), events, make_system());
    failing.dispatch(packet_type::quality_report, "{}");
    EXPECT_TRUE(logged(level_t::error, "quality report failed: page gone"));
}

TEST_F(control_channel, skips_ports_already_listening) {
    std::vector<std::uint16_t> asked;
    tovik::player::channel_system_t system = make_system();
    // Ports below 9993 read as already listening, so probing starts at 9990 and moves up one port
    // at a time.
    system.port_listening = [&](std::uint16_t port) {
        asked.push_back(port);
        return port < 9993;
    };
    // The empty events struct shows the channel starts with no event callbacks set.
    control_channel_t chosen([](level_t, const std::string&) {}, {}, system);
    chosen.start();
    // Only the first four probes are fixed; GE allows a later port in case 9993 fails to bind.
    EXPECT_GE(chosen.port(), 9993);
    EXPECT_EQ(std::vector<std::uint16_t>(asked.begin(), asked.begin() + 4),
              (std::vector<std::uint16_t>{9990, 9991, 9992, 9993}));
}

TEST_F(control_channel, serves_a_player_on_loopback) {
    channel.start();
    ASSERT_NE(channel.port(), 0);
    EXPECT_TRUE(
        logged(level_t::info, "local_svr start[" + std::to_string(channel.port()) + "] ok"));
    loopback_peer_t player(channel.port());
    ASSERT_TRUE(player.connected());
    // state:up comes from the accepted connection itself, before any packet is sent.
    ASSERT_TRUE(eventually([&] { return has_event("state:up"); }));
    ASSERT_TRUE(player.send(make_packet(packet_type::delay, R"({"Delay":7})")));
    EXPECT_TRUE(eventually([&] { return channel.delay() == 7.0f; }));

    channel.send_command(packet_type::cfg_video, R"({"fps":60})");
    const auto packet = player.read_packet();
    ASSERT_TRUE(packet.has_value());
    // Commands go out framed exactly as make_packet frames them.
    EXPECT_EQ(*packet, make_packet(packet_type::cfg_video, R"({"fps":60})"));
    EXPECT_TRUE(logged(level_t::debug, "send msg to varnel ok:gkp.\x1f"));
}

// Other machines reach the channel only when the configuration asks for every interface.
TEST_F(control_channel, listens_where_it_is_told_and_on_loopback_by_default) {
    const struct {
        const char* asked;  // none: no answer given
        const char* listening;
    } cases[] = {{nullptr, "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}};
    for (const auto& entry : cases) {
        tovik::player::channel_system_t system = make_system();
        // Without the listen_address hook the channel binds to loopback; with it, it binds to
        // whatever address the hook returns.
        if (entry.asked != nullptr) {
            system.listen_address = [asked = entry.asked] { return std::string(asked); };
        }
        control_channel_t listening(recorded_log(), make_events(), system);
        listening.start();
        EXPECT_EQ(testing_support::listening_address(listening.port()), entry.listening)
            << (entry.asked ? entry.asked : "default");
    }
}

TEST_F(control_channel, rejects_a_bad_header_and_keeps_the_connection) {
    channel.start();
    loopback_peer_t player(channel.port());
    packet_header_t header;
    // A length equal to header_size, which leaves no body, is refused with an error line, and the
    // channel goes on reading the same connection.
    header.length = 20;
    header.type = packet_type::delay;
    ASSERT_TRUE(player.send(encode_packet(header, "")));
    ASSERT_TRUE(eventually(
        [&] { return logged(level_t::error, "head recv error, origin buf [gkp.\x14]"); }));
    // An oversized length followed by that many bytes, then a good packet: the good packet still
    // sets the delay.
    header.length = 100000;
    ASSERT_TRUE(player.send(encode_packet(header, std::string(100000 - 20, '{'))));
    ASSERT_TRUE(player.send(make_packet(packet_type::delay, R"({"Delay":3})")));
    EXPECT_TRUE(eventually([&] { return channel.delay() == 3.0f; }));
    // One connection and no loss event means neither bad header closed the connection.
    EXPECT_EQ(channel.connection_count(), 1u);
    EXPECT_FALSE(has_event("lost:player"));
}

struct loss_case_t {
    const char* name;
    std::string sent_before_close;
    // The error line expected for that cut; "cli[?]" stands for the socket number.
    std::string line;
};

class control_channel_loss : public control_channel,
                             public ::testing::WithParamInterface<loss_case_t> {};

TEST_P(control_channel_loss, a_player_that_goes_away_is_reported) {
    channel.start();
    {
        loopback_peer_t player(channel.port());
        ASSERT_TRUE(eventually([&] { return has_event("state:up"); }));
        ASSERT_TRUE(player.send(GetParam().sent_before_close));
        // Set through dispatch so that the reset on loss shows as a return to 0.
        channel.dispatch(packet_type::delay, R"({"Delay":4})");
    }
    ASSERT_TRUE(eventually([&] { return has_event("state:down"); }));
    const auto seen = events();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"lost:player", "state:down"}));
    std::string line = GetParam().line;
    const auto cli = line.find("cli[?]");
    if (cli != std::string::npos) {
        // The socket's number is the channel's business; take it from the log.
        std::lock_guard lock(mutex_);
        for (const auto& [level, text] : lines) {
            // "add new socket:" is 15 characters, so substr(15) is the socket number as logged,
            // and 6 is the length of "cli[?]".
            if (text.rfind("add new socket:", 0) == 0) {
                line.replace(cli, 6, "cli[" + text.substr(15) + "]");
            }
        }
    }
    EXPECT_TRUE(logged(level_t::error, line)) << line;
    EXPECT_FLOAT_EQ(channel.delay(), 0.0f);
    EXPECT_EQ(channel.connection_count(), 0u);
}

// between_packets sends a whole packet and then ends, so the next header read gets 0 bytes.
// inside_a_header sends 6 of the 20 header bytes; the s suffix keeps the trailing NUL in the
// string. at_a_body sends the 20-byte header alone. inside_a_body sends the header and 1 of the 3
// body bytes that make_packet gives "{}".
INSTANTIATE_TEST_SUITE_P(
    endings, control_channel_loss,
    ::testing::Values(
        loss_case_t{"between_packets", make_packet(packet_type::no_op_time, "{}"),
                    "recv head failed with len[0], error:[0]"},
        loss_case_t{"inside_a_header", "gkp.\x1f\0"s,
                    "NOT enouph head length recv expect:[20] but [6], cli[?] socket quit! "
                    "buf:[gkp.\x1f]"},
        loss_case_t{"at_a_body", make_packet(packet_type::delay, "{}").substr(0, 20),
                    "recv data failed with len[0], error:[0]"},
        loss_case_t{"inside_a_body", make_packet(packet_type::delay, "{}").substr(0, 21),
                    "NOT enouph data length recv expect:[3] but [1], cli[?] socket quit! "
                    "buf:[gkp.\x17]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_channel, closing_by_the_client_is_reported_as_such) {
    channel.start();
    loopback_peer_t player(channel.port());
    // Waits until the connection is counted, so that close_connections has something to close.
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 1; }));
    channel.close_connections();
    EXPECT_TRUE(player.closed_by_peer());
    EXPECT_EQ(events(), (std::vector<std::string>{"state:up", "lost:client", "state:down"}));
    // The flag does not outlive the close: a later crash is the player's again.
    loopback_peer_t second(channel.port());
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 1; }));
    second.close();
    ASSERT_TRUE(eventually([&] { return has_event("lost:player"); }));
}

TEST_F(control_channel, a_stalled_player_does_not_hold_up_another) {
    channel.start();
    loopback_peer_t stalled(channel.port());
    loopback_peer_t healthy(channel.port());
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 2; }));
    // "{"Delay":1}" is framed as 12 body bytes, so 23 bytes are the header and 3 of those, leaving
    // the stalled connection mid-packet.
    ASSERT_TRUE(stalled.send(make_packet(packet_type::delay, R"({"Delay":1})").substr(0, 23)));
    ASSERT_TRUE(healthy.send(make_packet(packet_type::delay, R"({"Delay":2})")));
    // The healthy peer's delay arrives while the other peer is still mid-packet.
    EXPECT_TRUE(eventually([&] { return channel.delay() == 2.0f; }));
    // Both hear what the client sends.
    channel.send_command(packet_type::toast, R"({"duration":5,"tip":"x"})");
    EXPECT_TRUE(stalled.read_packet().has_value());
    EXPECT_TRUE(healthy.read_packet().has_value());
}

TEST_F(control_channel, works_with_descriptor_numbers_above_1023) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Skips where the hard limit cannot reach 1200, since the soft limit may be raised only up to
    // it.
    if (limit.rlim_max < 1200) {
        GTEST_SKIP() << "the descriptor limit is below 1200";
    }
    const rlimit before = limit;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    // open returns the lowest free descriptor, so the numbers climb one by one until the last one
    // held is at least 1100. The channel's own sockets then land above 1023.
    while (filler.empty() || filler.back() < 1100) {
        filler.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(filler.back(), 0);
    }
    channel.start();
    loopback_peer_t player(channel.port());
    ASSERT_TRUE(player.send(make_packet(packet_type::delay, R"({"Delay":11})")));
    EXPECT_TRUE(eventually([&] { return channel.delay() == 11.0f; }));
    channel.stop();
    for (int fd : filler) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
}

struct stop_case_t {
    const char* name;
    // How many player_running checks still find the player running, how many pauses are expected,
    // and whether a kill follows.
    std::size_t running_for_checks;
    std::size_t sleeps;
    bool killed;
};

class control_channel_stop : public control_channel,
                             public ::testing::WithParamInterface<stop_case_t> {};

TEST_P(control_channel_stop, asks_waits_closes_and_ends_the_player) {
    running_for_checks = GetParam().running_for_checks;
    channel.start();
    loopback_peer_t player(channel.port());
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 1; }));
    // stop_player answers an empty string in all three cases.
    EXPECT_EQ(channel.stop_player(), "");
    // The player first receives a quit packet with an empty body, and then the connection closes.
    const auto quit = player.read_packet();
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(*quit, make_packet(packet_type::quit, ""));
    EXPECT_TRUE(player.closed_by_peer());
    // Held to the end of the test so the counts cannot change while they are read.
    std::lock_guard lock(mutex_);
    EXPECT_EQ(sleeps.size(), GetParam().sleeps);
    for (auto slept : sleeps) {
        EXPECT_EQ(slept, 100ms);
    }
    EXPECT_EQ(kills, GetParam().killed ? 1u : 0u);
}

// With three checks finding the player running, there is one pause after the close and one after
// each of those checks, 4 in all. The fourth check finds the player gone, so there is no kill.
INSTANTIATE_TEST_SUITE_P(
    players, control_channel_stop,
    ::testing::Values(
        // Gone at the first check: the close and one pause.
        stop_case_t{"already_gone", 0, 1, false},
        stop_case_t{"quits_after_three_checks", 3, 4, false},
        // 31 checks with a pause each, the pause after the close, then the kill.
        stop_case_t{"never_quits", 1000, 32, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_channel, stop_ends_the_thread_and_frees_the_port) {
    channel.start();
    const std::uint16_t port = channel.port();
    loopback_peer_t player(port);
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 1; }));
    channel.stop();
    // Stopping logs at trace level, closes the peer's socket and stops listening, so a new
    // connection to the same port fails.
    EXPECT_TRUE(logged(level_t::trace, "local server stop"));
    EXPECT_TRUE(player.closed_by_peer());
    EXPECT_FALSE(loopback_peer_t(port).connected());
}

TEST_F(control_channel, the_loss_of_a_connection_not_from_the_player_says_so) {
    tovik::player::channel_system_t system = make_system();
    // Every connection reads as not the player's, so its loss carries ":stranger".
    system.is_player_connection = [](int) { return false; };
    control_channel_t strangers(recorded_log(), make_events(), system);
    strangers.start();
    // The temporary peer connects and closes at once.
    loopback_peer_t(strangers.port()).close();
    ASSERT_TRUE(eventually([&] { return has_event("state:down"); }));
    EXPECT_EQ(events(),
              (std::vector<std::string>{"state:up", "lost:player:stranger", "state:down"}));
}

TEST_F(control_channel, a_packet_that_cannot_go_out_whole_drops_the_connection) {
    channel.start();
    // A player that reads nothing while the client sends more than the sockets can hold.
    loopback_peer_t player(channel.port());
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 1; }));
    // The body is 32 MiB, so the write cannot complete while the peer reads nothing.
    const std::string big(32 * 1024 * 1024, 'x');
    channel.send_command(packet_type::cfg_video, big);
    channel.send_command(packet_type::cfg_video, "after");
    ASSERT_TRUE(eventually([&] { return channel.connection_count() == 0; }));
    // The send gives up with ETIMEDOUT, and the drop is reported as closed by the client.
    EXPECT_TRUE(logged(level_t::error, "send msg to varnel err:" + std::to_string(ETIMEDOUT)));
    EXPECT_TRUE(has_event("lost:client"));
    // What arrived is a prefix of the large packet, then the end of the stream: nothing that
    // followed the cut packet can be misread as part of it.
    const std::string whole = make_packet(packet_type::cfg_video, big);
    std::string received;
    ASSERT_TRUE(eventually([&] {
        char buffer[65536];
        // MSG_DONTWAIT keeps each poll from blocking. A negative result means nothing is waiting
        // yet, and 0 marks the end of the stream.
        const ssize_t n = ::recv(player.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return n == 0;
    }));
    EXPECT_LT(received.size(), whole.size());
    EXPECT_TRUE(whole.starts_with(received));
}

// A flood of connections gets a handful of places; the player's own connection always finds
// one, taking the place of the oldest connection that is not the player's.
TEST_F(control_channel, holds_a_few_connections_and_keeps_a_place_for_the_player) {
    std::atomic<bool> next_is_player{false};
    tovik::player::channel_system_t system = make_system();
    // The flag is read when the channel asks, so the next connection accepted after it is set
    // counts as the player's.
    system.is_player_connection = [&](int) { return next_is_player.load(); };
    channel_limits_t limits;
    limits.max_connections = 3;
    control_channel_t limited(recorded_log(), make_events(), system, limits);
    limited.start();
    std::vector<std::unique_ptr<loopback_peer_t>> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.push_back(std::make_unique<loopback_peer_t>(limited.port()));
        // Each stranger is counted before the next one connects, so strangers[0] is known to be
        // the oldest.
        ASSERT_TRUE(eventually([&] { return limited.connection_count() == strangers.size(); }));
    }
    std::vector<std::unique_ptr<loopback_peer_t>> refused;
    for (int i = 0; i < 20; ++i) {
        refused.push_back(std::make_unique<loopback_peer_t>(limited.port()));
    }
    // With three connections held, each of the 20 later peers is closed by the channel.
    for (auto& peer : refused) {
        EXPECT_TRUE(peer->closed_by_peer());
    }
    EXPECT_EQ(limited.connection_count(), 3u);

    next_is_player = true;
    loopback_peer_t player(limited.port());
    // The player's connection takes the place of strangers[0], keeping the count at 3. That loss
    // is reported as the client's, for a stranger.
    EXPECT_TRUE(strangers[0]->closed_by_peer());
    ASSERT_TRUE(player.send(make_packet(packet_type::delay, R"({"Delay":9})")));
    EXPECT_TRUE(eventually([&] { return limited.delay() == 9.0f; }));
    EXPECT_EQ(limited.connection_count(), 3u);
    EXPECT_TRUE(has_event("lost:client:stranger"));
}

// Half a packet and then nothing: the connection is closed after the stall time-out, while a
// connection that is idle between packets stays.
TEST_F(control_channel, closes_a_connection_that_stops_within_a_packet) {
    channel_limits_t limits;
    // A connection that stays mid-packet for longer than 300 ms is closed.
    limits.stall_timeout = 300ms;
    control_channel_t limited(recorded_log(), make_events(), make_system(), limits);
    limited.start();
    loopback_peer_t idle(limited.port());
    ASSERT_TRUE(idle.send(make_packet(packet_type::delay, R"({"Delay":2})")));
    ASSERT_TRUE(eventually([&] { return limited.delay() == 2.0f; }));
    const std::string whole = make_packet(packet_type::delay, R"({"Delay":5})");
    loopback_peer_t half_header(limited.port());
    // half_header stops after 10 of the 20 header bytes. half_body stops after the header and 4 of
    // the 12 body bytes, as the log lines below expect.
    ASSERT_TRUE(half_header.send(whole.substr(0, 10)));
    loopback_peer_t half_body(limited.port());
    ASSERT_TRUE(half_body.send(whole.substr(0, 24)));
    EXPECT_TRUE(half_header.closed_by_peer());
    EXPECT_TRUE(half_body.closed_by_peer());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex_);
        return std::count_if(lines.begin(), lines.end(), [](const auto& line) {
                   return line.second.starts_with(
                              "NOT enouph head length recv expect:[20] but "
                              "[10]") ||
                          line.second.starts_with(
                              "NOT enouph data length recv expect:[12] but "
                              "[4]");
               }) == 2;
    }));
    // Only the idle connection remains, and it still carries packets.
    EXPECT_EQ(limited.connection_count(), 1u);
    ASSERT_TRUE(idle.send(make_packet(packet_type::delay, R"({"Delay":3})")));
    EXPECT_TRUE(eventually([&] { return limited.delay() == 3.0f; }));
}

// Megabytes of junk write a few lines a window and then how many were dropped, not one line
// per rejected header: the day's log file stays open for the lines that matter.
TEST_F(control_channel, junk_is_logged_at_a_bounded_rate) {
    channel_limits_t limits;
    limits.input_lines_per_window = 5;
    limits.input_log_window = 200ms;
    control_channel_t limited(recorded_log(), make_events(), make_system(), limits);
    limited.start();
    loopback_peer_t peer(limited.port());
    constexpr std::size_t headers = 209'715;  // 4 MB of junk, 20 bytes a header
    // Every 20-byte chunk of 'j' is a bad header.
    const std::string junk(headers * header_size, 'j');
    ASSERT_TRUE(peer.send(junk));
    const auto count = [&] {
        std::lock_guard lock(mutex_);
        std::size_t logged = 0;
        std::size_t dropped = 0;
        std::size_t all = lines.size();
        for (const auto& [level, line] : lines) {
            logged += line.starts_with("head recv error, origin buf [jjjj");
            // The summary line starts with 3 bytes and a space, so substr(4) begins at the count,
            // which stoul reads up to the first non-digit.
            if (line.starts_with("\xE2\x80\xA6 ") && line.ends_with(" more dropped")) {
                dropped += std::stoul(line.substr(4));
            }
        }
        return std::make_tuple(logged, dropped, all);
    };
    ASSERT_TRUE(eventually(
        [&] {
            const auto [logged, dropped, all] = count();
            // Each bad header is either logged or counted in a summary, so the two add up to
            // headers once all of them are handled.
            return logged + dropped == headers;
        },
        30s));
    const auto [logged, dropped, all] = count();
    EXPECT_GE(logged, 1u);
    // There must be under 1000 lines in all for 209,715 bad headers.
    EXPECT_LT(all, 1000u) << logged << " lines, " << dropped << " dropped";
    // Junk alone does not close the connection.
    EXPECT_EQ(limited.connection_count(), 1u);
}

TEST(control_channel_ports, channels_started_together_listen_on_ports_of_their_own) {
    // Two sockets may bind one port as long as neither listens; the second to listen then
    // fails. Channels starting at the same moment meet exactly there.
    constexpr int channels_per_round = 16;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::unique_ptr<control_channel_t>> channels;
        for (int i = 0; i < channels_per_round; ++i) {
            tovik::player::channel_system_t system;
            // Every channel sees every port as free, so the channels race to bind the same
            // numbers.
            system.port_listening = [](std::uint16_t) { return false; };
            channels.push_back(std::make_unique<control_channel_t>(
                [](level_t, const std::string&) {}, tovik::player::channel_events_t{}, system));
        }
        // The barrier lets all 16 starters go only once each has arrived, so the start calls
        // overlap.
        std::barrier start_line(channels_per_round);
        std::vector<std::thread> starters;
        for (auto& channel : channels) {
            starters.emplace_back([&] {
                start_line.arrive_and_wait();
                channel->start();
            });
        }
        for (auto& starter : starters) {
            starter.join();
        }
        std::set<std::uint16_t> ports;
        for (auto& channel : channels) {
            // Each channel needs a nonzero port that accepts a connection, and the set must end up
            // holding 16 distinct ports.
            ASSERT_NE(channel->port(), 0) << "round " << round;
            ports.insert(channel->port());
            loopback_peer_t player(channel->port());
            ASSERT_TRUE(player.connected());
            EXPECT_TRUE(eventually([&] { return channel->connection_count() == 1; }));
        }
        EXPECT_EQ(ports.size(), channels.size());
    }
}

// Out of descriptors, the listener stays readable while every accept fails. Run in a child
// process of its own, whose descriptor limit the test lowers.
TEST(control_channel_descriptors, running_out_rests_the_listener_without_a_flood) {
    // The threadsafe style runs the child as a fresh run of the test binary, so the lowered
    // descriptor limit and the filler stay in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::mutex mutex;
            int failures = 0;
            tovik::player::channel_system_t system;
            system.port_listening = [](std::uint16_t) { return false; };
            control_channel_t channel(
                [&](level_t, const std::string& line) {
                    std::lock_guard lock(mutex);
                    // Counts the line the channel writes when an accept fails; the bool adds as 0
                    // or 1.
                    failures += line == "recv a vialed socket!";
                },
                {}, system);
            channel.start();
            loopback_peer_t player(channel.port(), false);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<int> filler;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                // Opens /dev/null until open fails, leaving no descriptor under the soft limit of
                // 64 for accept.
                filler.push_back(fd);
            }
            player.connect();
            const auto failed = [&] {
                std::lock_guard lock(mutex);
                return failures;
            };
            if (!eventually([&] { return failed() > 0; })) {
                // Exit codes 2, 3 and 4 tell which stage failed; only 0 with the final message
                // passes.
                std::fprintf(stderr, "accepting never failed\n");
                std::exit(2);
            }
            // A window to count in, not a wait for anything.
            std::this_thread::sleep_for(1s);
            if (failed() > 1) {
                std::fprintf(stderr, "%d failure lines in a second\n", failed());
                std::exit(3);
            }
            for (int fd : filler) {
                ::close(fd);
            }
            if (!eventually([&] { return channel.connection_count() == 1; })) {
                // Once descriptors are free again, the connection that waited in the backlog must
                // be accepted.
                std::fprintf(stderr, "the waiting player was never accepted\n");
                std::exit(4);
            }
            std::fprintf(stderr, "rested and recovered\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "rested and recovered");
}

}  // namespace
