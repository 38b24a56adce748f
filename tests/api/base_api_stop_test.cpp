// The order in which the command API object stops its services at exit.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "client/api/base_api.hpp"
#include "client/api/player_commands.hpp"
#include "foundation/scheduler.hpp"
#include "tests/api/command_fixture.hpp"
#include "tests/player/loopback_peer.hpp"

namespace {

using testing_support::eventually;

// True while the client keeps the peer's connection open: nothing to read yet, no end.
bool still_open(const player_testing::loopback_peer_t& peer) {
    char byte;
    return ::recv(peer.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK);
}

class base_api_stop_test : public testing_support::command_fixture_t {};

// The traffic monitor watches the player, so it stops while the player's channel still holds
// the player's connection.
TEST_F(base_api_stop_test, the_traffic_monitor_stops_before_the_control_channel_closes) {
    const player_testing::loopback_peer_t* watched = nullptr;
    std::optional<bool> open_when_monitor_stopped;
    // Only the thread that calls stop() logs the monitor's stop, so this needs no lock.
    const logger::log_fn_t log = [&](logger::level_t, const std::string& text) {
        if (text == "net_flow stop" && watched != nullptr && !open_when_monitor_stopped) {
            open_when_monitor_stopped = still_open(*watched);
        }
    };
    task::scheduler_t scheduler(nullptr);
    tovik::base_api_t api(log, scheduler, deliver(),
                          {.player_name = "skv_no_player", .sleep = [](auto) {}});
    api.start_services();
    const std::uint16_t port = api.player().channel().port();
    ASSERT_NE(port, 0);

    player_testing::loopback_peer_t peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(eventually([&] { return api.player().channel().connection_count() == 1; }));
    ASSERT_TRUE(still_open(peer));
    watched = &peer;
    api.stop();

    ASSERT_TRUE(open_when_monitor_stopped.has_value()) << "the traffic monitor never stopped";
    EXPECT_TRUE(*open_when_monitor_stopped)
        << "the control channel closed the player's connection before the monitor stopped";
    EXPECT_TRUE(peer.closed_by_peer()) << "the control channel kept the connection after stop";
}

}  // namespace
