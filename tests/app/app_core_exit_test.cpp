// The order in which the client's services stop at exit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/api/player_commands.hpp"
#include "client/app/app_core.hpp"
#include "client/server/port_probe.hpp"
#include "tests/player/loopback_peer.hpp"
#include "tests/server/raw_client.hpp"
#include "tests/support/eventually.hpp"

namespace tovik::app {
namespace {

using testing_support::eventually;

// The status of one answer from the page server, or nothing when it does not answer.
std::optional<int> page_answer(int port) {
    test::raw_client_t page(port);
    page.send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const auto answer = page.read_response();
    return answer ? std::optional<int>(answer->status) : std::nullopt;
}

// The player's channel is gone by the time the pages' side tears down, while the page server
// still answers; only then does the page server stop.
TEST(AppCoreExit, ThePlayersChannelClosesWhileThePageServerStillAnswers) {
    app_core_t core([](const std::string&, const std::string&) {},
                    {.player_name = "skv_no_player", .sleep = [](auto) {}});
    core.port = find_free_port();
    core.start_services();
    const int page_port = std::stoi(core.port);
    ASSERT_TRUE(page_answer(page_port).has_value());

    const std::uint16_t channel_port = core.api.player().channel().port();
    ASSERT_NE(channel_port, 0);
    player_testing::loopback_peer_t player(channel_port);
    ASSERT_TRUE(player.connected());
    ASSERT_TRUE(eventually([&] { return core.api.player().channel().connection_count() == 1; }));

    bool after_commands_ran = false;
    std::optional<int> page_status;
    bool player_closed = false;
    core.stop_services([&] {
        after_commands_ran = true;
        player_closed = player.closed_by_peer();
        try {
            page_status = page_answer(page_port);
        } catch (const std::runtime_error&) {
            // Refused: the page server is gone.
        }
    });

    ASSERT_TRUE(after_commands_ran);
    EXPECT_TRUE(player_closed) << "the player's channel was still open after the commands stopped";
    ASSERT_TRUE(page_status.has_value()) << "the page server stopped before the player's channel";
    EXPECT_GT(*page_status, 0);
    EXPECT_THROW(test::raw_client_t{page_port}, std::runtime_error)
        << "the page server still listens after exit";
}

}  // namespace
}  // namespace tovik::app
