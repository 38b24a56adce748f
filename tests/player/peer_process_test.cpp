/*
 * Tests identify_peer, which sorts the process at the far end of a socket into the named program,
 * another program or unknown. The fixture builds a real loopback connection inside this process.
 * The peer is therefore this test binary, and its file name is the one that must match.
 */
#include "client/player/peer_process.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/text_conversion.hpp"
#include "tests/player/loopback_peer.hpp"

namespace {

// A listener on a free loopback port and the server end of one connection to it from this
// process.
class accepted_connection : public ::testing::Test {
protected:
    // Binding with port zero lets the system choose a free port, and getsockname reads it back for
    // the peer to connect to. accept4 runs only after the peer exists, so the connection is
    // already waiting in the backlog of one.
    accepted_connection() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        peer_ = std::make_unique<player_testing::loopback_peer_t>(ntohs(address.sin_port));
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~accepted_connection() override {
        ::close(accepted_);
        ::close(listener_);
    }

    int listener_ = -1;
    int accepted_ = -1;
    std::unique_ptr<player_testing::loopback_peer_t> peer_;
};

using tovik::player::identify_peer;
using tovik::player::peer_t;

TEST_F(accepted_connection, tells_the_named_process_from_another) {
    ASSERT_GE(accepted_, 0);
    // The peer is this same process, so its executable's file name, as wide text, is the name that
    // identifies it.
    const auto own_name =
        tovik::utf8_to_wide(std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(identify_peer(accepted_, own_name), peer_t::named_process);
    EXPECT_EQ(identify_peer(accepted_, L"not_" + own_name), peer_t::other_process);
}

TEST_F(accepted_connection, a_peer_already_gone_or_no_peer_is_unknown) {
    ASSERT_GE(accepted_, 0);
    peer_->close();
    // The closed end lingers without an owner, or not at all.
    EXPECT_TRUE(player_testing::eventually(
        [&] { return identify_peer(accepted_, L"anything") == peer_t::unknown; }));
    // A listening socket has no peer at all, and -1 is no socket, so both must come back unknown.
    EXPECT_EQ(identify_peer(listener_, L"anything"), peer_t::unknown);
    EXPECT_EQ(identify_peer(-1, L"anything"), peer_t::unknown);
}

}  // namespace
