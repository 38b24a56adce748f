/*
 * Checks proxy_route's choice between a proxy setting and the proxy environment variables, and
 * that a client given the route sends remote requests to the proxy and loopback or no_proxy hosts
 * direct. environment_of stands in for getenv with a fixed map. ProxiedClientTest runs two
 * scripted servers, a proxy and an origin, whose reply bodies show which one answered. The request
 * log on the proxy shows what reached it.
 */
#include "net/proxy_route.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/text_conversion.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "net/version_getter.hpp"
#include "tests/net_http/scripted_server.hpp"

namespace {

using test::scripted_reply_t;
using test::scripted_server_t;

http::environment_fn_t environment_of(std::map<std::string, std::string> variables) {
    // A missing name gives an empty string, so an unset variable and an empty one read the same.
    return [variables = std::move(variables)](const char* name) {
        auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
}

TEST(ProxyRouteTest, SettingWinsOverTheEnvironmentAndVariablesFillInWithoutIt) {
    struct case_t {
        const char* what;
        std::string setting;
        std::map<std::string, std::string> variables;
        http::proxy_route_t expected;
    };
    // The loopback list opens direct_hosts in every case, and no_proxy values are appended after
    // it with a comma.
    const std::string loopback = "localhost,127.0.0.0/8,::1";
    const case_t cases[] = {
        {"nothing set goes direct", "", {}, {"", "", loopback}},
        {"a setting serves both schemes and ignores the variables",
         "http://10.0.0.5:3128",
         {{"http_proxy", "http://other:1"}, {"no_proxy", "example.com"}},
         {"http://10.0.0.5:3128", "http://10.0.0.5:3128", loopback}},
        {"variables per scheme, no_proxy added to loopback",
         "",
         {{"http_proxy", "http://a:1"}, {"https_proxy", "http://b:2"}, {"no_proxy", "lan.test"}},
         {"http://a:1", "http://b:2", loopback + ",lan.test"}},
        {"upper case when lower case is missing",
         "",
         {{"HTTP_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}, {"NO_PROXY", "*"}},
         {"http://a:1", "http://b:2", loopback + ",*"}},
        {"lower case first",
         "",
         {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}},
         {"http://low:1", "", loopback}},
    };
    for (const case_t& c : cases) {
        const http::proxy_route_t route = http::proxy_route(c.setting, environment_of(c.variables));
        EXPECT_EQ(route.http_proxy, c.expected.http_proxy) << c.what;
        EXPECT_EQ(route.https_proxy, c.expected.https_proxy) << c.what;
        EXPECT_EQ(route.direct_hosts, c.expected.direct_hosts) << c.what;
    }
}

// A forward proxy on loopback: it sees the request with the whole URL as its target.
class ProxiedClientTest : public ::testing::Test {
protected:
    scripted_server_t proxy_{[](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "from the proxy")};
    }};
    scripted_server_t origin_{[](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "from the origin")};
    }};

    // set_proxy is applied before perform. The 5000 time-out bounds a request sent to a wrong
    // place.
    std::string get(const std::string& url, const http::proxy_route_t& route) {
        http::http_client_t client(tovik::utf8_to_wide(url), http::method_get);
        client.set_timeouts(5000);
        client.set_proxy(route);
        http::bytes_t body = client.perform({}, {});
        return std::string(body.begin(), body.end());
    }
};

TEST_F(ProxiedClientTest, RemoteHostsGoThroughTheProxy) {
    const auto route = http::proxy_route(proxy_.url(""), environment_of({}));
    EXPECT_EQ(get("http://update.skivora.test/update/latest.xml", route), "from the proxy");
    ASSERT_EQ(proxy_.requests().size(), 1u);
    // The request target is the absolute URL, as a forward proxy expects. The .test host is never
    // resolved locally.
    EXPECT_EQ(proxy_.requests()[0].rfind(
                  "GET http://update.skivora.test/update/latest.xml HTTP/1.1\r\n", 0),
              0u)
        << proxy_.requests()[0];
}

TEST_F(ProxiedClientTest, TheClientsOwnDownloadsTakeTheirRoute) {
    const http::version_getter_t getter([](logger::level_t, const std::string&) {}, "1.0.1.0",
                                        http::proxy_route(proxy_.url(""), environment_of({})));
    EXPECT_EQ(getter.get_with_version("http://update.skivora.test/update.exe", 5),
              "from the proxy");
    ASSERT_EQ(proxy_.requests().size(), 1u);
    // The getter appends app_ver with the version it was built with, and the request still goes
    // through the proxy.
    EXPECT_EQ(proxy_.requests()[0].rfind(
                  "GET http://update.skivora.test/update.exe?app_ver=1.0.1.0 HTTP/1.1\r\n", 0),
              0u)
        << proxy_.requests()[0];
}

TEST_F(ProxiedClientTest, LoopbackNeverGoesThroughTheProxy) {
    for (const std::string& url :
         {origin_.url("/x"), "http://localhost:" + std::to_string(origin_.port()) + "/x"}) {
        EXPECT_EQ(get(url, http::proxy_route(proxy_.url(""), environment_of({}))),
                  "from the origin")
            << url;
        EXPECT_EQ(get(url, http::proxy_route("", environment_of({{"http_proxy", proxy_.url("")}}))),
                  "from the origin")
            << url;
    }
    // The proxy must not have received any request from all four calls.
    EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(ProxiedClientTest, NoProxyHostsGoDirect) {
    // no_proxy skivora.test also covers the host update.skivora.test.
    const auto route = http::proxy_route(
        "", environment_of({{"http_proxy", proxy_.url("")}, {"no_proxy", "skivora.test"}}));
    // Direct, so the name cannot be resolved: the request fails instead of reaching the proxy.
    EXPECT_THROW(get("http://update.skivora.test/x", route), http::http_error_t);
    EXPECT_TRUE(proxy_.requests().empty());
}

}  // namespace
