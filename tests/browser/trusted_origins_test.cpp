// Which documents get the page bridge: origins as Chromium spells them, and the setting.
#include "client/browser/trusted_origins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exe_dir.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tovik::browser::origin_of;
using tovik::browser::trusted_origins_t;

TEST(origin_of, spells_origins_as_chromium_does) {
    struct case_t {
        std::string url;
        std::string origin;
    };
    const std::vector<case_t> cases{
        {"http://127.0.0.1:9980/html/index.html", "http://127.0.0.1:9980"},
        {"HTTP://Example.COM/a?b#c", "http://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:443", "https://example.com"},
        {"https://example.com:80", "https://example.com:80"},
        {"http://127.0.0.1:9980@evil.test/", "http://evil.test"},
        {"http://evil.test\\@127.0.0.1:9980/", "http://evil.test"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://example.com:/", "http://example.com"},
        {"file:///opt/skivora/html/index.html", "file://"},
        {"http://a:80:80", "null"},
        {"http://a:8x", "null"},
        {"http:///x", "null"},
        {"data:text/html,<p>x</p>", "null"},
        {"about:blank", "null"},
        {"127.0.0.1:9980", "null"},
        {"", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
    }
}

TEST(trusted_origins, trust_only_the_exact_origins_given) {
    const trusted_origins_t trusted(
        {"http://127.0.0.1:9980/html/index.html", " https://ui.example.com/ ", "data:x", ""});
    EXPECT_EQ(trusted.origins(),
              (std::vector<std::string>{"http://127.0.0.1:9980", "https://ui.example.com"}));
    for (const auto* origin : {"http://127.0.0.1:9980", "https://ui.example.com"}) {
        EXPECT_TRUE(trusted.trusts(origin)) << origin;
    }
    for (const auto* origin : {"http://127.0.0.1:9981", "http://ui.example.com", "null", "",
                               "http://127.0.0.1", "https://ui.example.com.evil.test"}) {
        EXPECT_FALSE(trusted.trusts(origin)) << origin;
    }
}

TEST(trusted_origins, trust_a_frame_only_when_it_and_every_frame_above_are_trusted) {
    const trusted_origins_t trusted({"http://127.0.0.1:9980", "https://ui.example.com"});
    struct case_t {
        std::vector<std::string> origins;  // the frame's document's first
        bool trusted;
    };
    const std::vector<case_t> cases{
        {{"http://127.0.0.1:9980"}, true},
        {{"http://127.0.0.1:9980", "https://ui.example.com"}, true},
        {{}, false},
        {{"http://127.0.0.1:9981", "http://127.0.0.1:9980"}, false},
        {{"http://127.0.0.1:9980", "http://127.0.0.1:9981"}, false},
        {{"http://127.0.0.1:9980", "", "http://127.0.0.1:9980"}, false},
        {{"://", "http://127.0.0.1:9980"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trusted.trusts_all(c.origins), c.trusted) << testing::PrintToString(c.origins);
    }
}

TEST(configured_trusted_origins, reads_the_comma_separated_web_setting) {
    struct case_t {
        std::string ini;
        std::vector<std::string> entries;
    };
    const std::vector<case_t> cases{
        {"", {}},
        {"[web]\ntrusted_origins=\n", {}},
        {"[web]\ntrusted_origins=https://a.example\n", {"https://a.example"}},
        {"[web]\ntrusted_origins= https://a.example , ,http://b.example:8080/x,\n",
         {"https://a.example", "http://b.example:8080/x"}},
        {"[config]\ntrusted_origins=https://a.example\n", {}},
    };
    for (const auto& c : cases) {
        testing_support::temp_dir_t dir;
        dir.write("config/config.ini", c.ini);
        tovik::set_exe_dir(dir.path());
        EXPECT_EQ(tovik::browser::configured_trusted_origins(), c.entries) << c.ini;
    }
}

}  // namespace
