/*
 * Checks http::crack_url, which splits a wide-character URL into a secure flag, port, host and
 * path, and signals a bad URL by throwing http_error_t with a numeric code. One table holds
 * accepted URLs with their parts, the other holds rejected URLs with the code each must carry.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include "net/http_error.hpp"

namespace {

TEST(crack_url, parts_of_valid_urls) {
    const struct {
        std::wstring url;
        bool secure;
        std::uint16_t port;
        std::wstring host;
        std::wstring path;
    } cases[] = {
        {L"https://update.example.test/a/b.xml", true, 443, L"update.example.test", L"/a/b.xml"},
        {L"http://127.0.0.1/", false, 80, L"127.0.0.1", L"/"},
        {L"https://host:8443/x?y=1&z=2", true, 8443, L"host", L"/x?y=1&z=2"},
        {L"HTTP://Host:81", false, 81, L"Host", L""},
        {L"http://host?q=1", false, 80, L"host", L"?q=1"},
        {L"http://user:pw@host:82/p", false, 82, L"host", L"/p"},
        {L"http://[::1]:8080/v6", false, 8080, L"[::1]", L"/v6"},
    };
    for (const auto& entry : cases) {
        const http::url_t url = http::crack_url(entry.url);
        EXPECT_EQ(url.url, entry.url);
        EXPECT_EQ(url.secure, entry.secure);
        EXPECT_EQ(url.port, entry.port);
        EXPECT_EQ(url.host, entry.host);
        EXPECT_EQ(url.path, entry.path);
    }
}

// A scheme other than http or https, or no scheme, gives 12006. An empty host, or a port that is
// too large or not all digits, gives 12005. A host or path of 1024 characters gives 122.
TEST(crack_url, failures_carry_their_codes) {
    const std::wstring long_host(1024, L'h');
    // One slash and 1023 characters make 1024 in all, the same length as long_host.
    const std::wstring long_path = L"/" + std::wstring(1023, L'p');
    const struct {
        std::wstring url;
        std::int32_t code;
    } cases[] = {
        {L"ftp://host/file", 12006},
        {L"host/file", 12006},
        {L"http://", 12005},
        {L"http://:80/", 12005},
        {L"http://host:70000/", 12005},
        {L"http://host:8x/", 12005},
        {L"http://" + long_host + L"/", 122},
        {L"http://host" + long_path, 122},
    };
    for (const auto& entry : cases) {
        try {
            http::crack_url(entry.url);
            // Reports only the length, since two of the URLs run past a thousand characters.
            ADD_FAILURE() << "no error for a URL of " << entry.url.size() << " characters";
        } catch (const http::http_error_t& error) {
            EXPECT_EQ(error.code(), entry.code) << error.what();
        }
    }
    // One character less fits.
    EXPECT_NO_THROW(http::crack_url(L"http://" + std::wstring(1023, L'h') + L"/"));
}

}  // namespace
