/*
 * Checks how addresses are measured against hosts reached over a veth pair in a private network
 * namespace that ignores ICMP echo, so every measurement has to fall back to the HTTP probe. SetUp
 * builds the namespace with two addresses, turns off echo replies inside it and starts one ping
 * endpoint on each address: 204 on address(0), 200 on address(1). log() hands measure_address a
 * sink that stores every line under a mutex, and logged() looks lines up afterwards. The last test
 * stands alone: it makes its own namespace to try an unprivileged datagram ICMP socket against
 * loopback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "net/icmp_pinger.hpp"
#include "net/ping.hpp"
#include "net/ping_batch.hpp"
#include "tests/e2e/net/ping_endpoint.hpp"
#include "tests/e2e/net/test_netns.hpp"

namespace net {
namespace {

// Two servers behind a veth pair in a namespace that ignores ICMP echo: the first answers
// OPTIONS /ping with 204, the second with 200.
class reachability_test : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty reason means a namespace can be made; otherwise every test of the fixture is
        // skipped rather than failed.
        const std::string why = test::test_netns_t::unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        // Two inside addresses are requested, so address(0) and address(1) exist and
        // silent_address() stays unheld.
        netns_ = std::make_unique<test::test_netns_t>("p", 2);
        ASSERT_TRUE(netns_->ok());
        // Run inside the namespace only, so the host still answers echo while the test addresses
        // never do.
        ASSERT_TRUE(netns_->inside("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all"));
        int no_content = -1;
        int ok = -1;
        // The listening sockets must be made on a thread that joined the namespace, because the
        // addresses they bind to exist only there; false means the join failed and fn never ran.
        ASSERT_TRUE(netns_->in_namespace([&] {
            no_content = test::ping_endpoint_t::listen_on(netns_->address(0), http_ping_port);
            ok = test::ping_endpoint_t::listen_on(netns_->address(1), http_ping_port);
        }));
        ASSERT_GE(no_content, 0);
        ASSERT_GE(ok, 0);
        // Each endpoint takes over its listening descriptor and the status code it answers OPTIONS
        // /ping with.
        no_content_ = std::make_unique<test::ping_endpoint_t>(no_content, 204);
        ok_ = std::make_unique<test::ping_endpoint_t>(ok, 200);
    }

    // The sink may be called from pool threads in the batch test, so every append takes mutex_.
    logger::log_fn_t log() {
        return [this](logger::level_t, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    // Matches a whole logged line exactly, not a substring.
    bool logged(const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    std::unique_ptr<test::test_netns_t> netns_;
    std::unique_ptr<test::ping_endpoint_t> no_content_;
    std::unique_ptr<test::ping_endpoint_t> ok_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(reachability_test, the_namespace_really_drops_icmp) {
    icmp_pinger_t pinger;
    ASSERT_TRUE(pinger.ready());
    icmp_pinger_t::reply_t reply;
    // Sent from the host side across the veth; no reply comes back because echo is ignored inside.
    EXPECT_FALSE(pinger.icmp_ping(netns_->address(0), &reply));
}

TEST_F(reachability_test, icmp_silence_falls_back_to_the_timed_second_probe) {
    // With one try and no ICMP answer, the time must come from the HTTP probe to the 204 endpoint.
    const ping_result_t result = measure_address(netns_->address(0), 1, log());
    EXPECT_GE(result.take_up_time, 0);
    EXPECT_LT(result.take_up_time, 100);
    // The logged time has to be the same integer the result carries.
    EXPECT_TRUE(logged("单 ping ip=" + netns_->address(0) +
                       ",time=" + std::to_string(result.take_up_time)));
    // Both probes travel on one kept connection; only the first asks to keep it.
    const auto requests = no_content_->requests();
    // Two requests on a single accepted connection show that the second probe reused the first
    // connection.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(no_content_->connections(), 1);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.starts_with("OPTIONS /ping HTTP/1.1\r\n")) << request;
    }
    // Only the first request carries the keep-alive header.
    EXPECT_NE(requests[0].find("Keep-Alive: timeout=5\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].find("Keep-Alive:"), std::string::npos);
}

TEST_F(reachability_test, a_probe_answered_with_200_and_a_silent_address_count_as_unreachable) {
    // address(1) answers 200, and silent_address() has no host behind it, so neither may yield a
    // time.
    for (const std::string& ip : {netns_->address(1), netns_->silent_address()}) {
        EXPECT_EQ(measure_address(ip, 1, log()).take_up_time, -1) << ip;
        EXPECT_TRUE(logged("单 ping ip=" + ip + " failed, time=INFINITE")) << ip;
    }
    // A 200 answer ends the measurement after one request, with no second probe.
    EXPECT_EQ(ok_->requests().size(), 1u);
}

TEST_F(reachability_test, the_batch_writes_an_unanswered_address_as_4294967295) {
    ping_request_t request;
    request.ips = {netns_->address(0), netns_->address(1)};
    request.tries = 1;
    // Two workers, so both addresses can be measured at once; the log sink is shared between them.
    tovik::thread_pool_t pool(2);
    const Json::Value data = measure_batch(
        request, "ping", pool,
        [&](const std::string& ip, int tries) { return measure_address(ip, tries, log()); });
    const std::string text = tovik::to_compact_json(data);
    // The -1 that address(1) gets is expected as 4294967295 in the compact JSON, the unsigned
    // 32-bit form of -1.
    EXPECT_NE(text.find(R"({"ip":")" + netns_->address(1) + R"(","take_up_time":4294967295})"),
              std::string::npos)
        << text;
    // Entries keep request order: index 0 is address(0), the 204 endpoint, which answers in under
    // 100 ms.
    EXPECT_LT(data["ips"][0]["take_up_time"].asUInt(), 100u) << text;
}

TEST(icmp_datagram_socket, pings_without_raw_socket_rights) {
    const std::string why = test::test_netns_t::unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    // Unprivileged echo sockets are allowed for every group, but only in our own namespace.
    test::test_netns_t netns("d", 0);
    ASSERT_TRUE(netns.ok());
    ASSERT_TRUE(netns.inside("echo 0 2147483647 > /proc/sys/net/ipv4/ping_group_range"));
    bool ready = false;
    bool raw = true;
    bool answered = false;
    icmp_pinger_t::reply_t reply;
    ASSERT_TRUE(netns.in_namespace([&] {
        // The datagram kind is forced, so the pinger cannot use a raw socket even when run as
        // root.
        icmp_pinger_t pinger(icmp_socket_kind_t::datagram);
        ready = pinger.ready();
        raw = pinger.raw();
        answered = pinger.icmp_ping("127.0.0.1", &reply);
    }));
    ASSERT_TRUE(ready);
    EXPECT_FALSE(raw);
    ASSERT_TRUE(answered);
    // The reply is checked for a 32-byte payload and a TTL of 64 from loopback, and it must come
    // back in under 100 ms.
    EXPECT_EQ(reply.data_bytes, 32u);
    EXPECT_EQ(reply.ttl, 64);
    EXPECT_LT(reply.round_trip_ms, 100u);
}

}  // namespace
}  // namespace net
