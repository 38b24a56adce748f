#include "platform/engine/browser_switches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> disabling(const std::vector<std::string>& switches) {
    std::vector<std::string> found;
    std::copy_if(switches.begin(), switches.end(), std::back_inserter(found),
                 [](const std::string& item) { return item.starts_with("--disable-features"); });
    return found;
}

// Duplicate navigations stay enabled and the address bar's pop-up pages stay away.
const std::string ours =
    "IgnoreDuplicateNavs,WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,"
    "PreloadTopChromeWebUI,Translate";

TEST(browser_switches, our_features_stay_disabled_whatever_features_the_caller_disables) {
    struct case_t {
        std::vector<std::string> caller;
        // The caller's switches without their --disable-features, then the one that counts.
        std::vector<std::string> kept;
        std::string disabled;
    };
    const std::vector<case_t> cases{
        {{}, {}, "--disable-features=" + ours},
        {{"--disable-gpu"}, {"--disable-gpu"}, "--disable-features=" + ours},
        {{"--disable-features=Translate", "--mute-audio"},
         {"--mute-audio"},
         "--disable-features=Translate," + ours},
        // Only the last one counts in Chromium, so only that one gets the feature.
        {{"--disable-features=A", "--disable-features=B"},
         {"--disable-features=A"},
         "--disable-features=B," + ours},
        {{"--disable-features="}, {}, "--disable-features=" + ours},
    };
    for (const auto& c : cases) {
        const auto switches = engine::browser_switches(false, c.caller, false);
        ASSERT_FALSE(disabling(switches).empty());
        EXPECT_EQ(disabling(switches).back(), c.disabled) << ::testing::PrintToString(c.caller);
        for (const auto& item : c.kept) {
            EXPECT_NE(std::find(switches.begin(), switches.end(), item), switches.end()) << item;
        }
    }
}

TEST(browser_switches, the_sandbox_is_left_off_only_as_root_and_the_callers_switches_come_last) {
    const std::vector<std::string> caller{"--no-proxy-server"};
    const auto user = engine::browser_switches(false, caller, false);
    const auto root = engine::browser_switches(true, caller, false);
    EXPECT_EQ(std::count(user.begin(), user.end(), "--no-sandbox"), 0);
    EXPECT_EQ(std::count(root.begin(), root.end(), "--no-sandbox"), 1);
    EXPECT_EQ(user.front(), "--headless");
    // After the engine's own, so that the caller's override them in Chromium.
    const auto headless = std::find(user.begin(), user.end(), "--headless");
    const auto proxy = std::find(user.begin(), user.end(), "--no-proxy-server");
    EXPECT_LT(headless, proxy);
}

TEST(browser_switches, shared_memory_moves_to_the_temporary_folder_only_when_dev_shm_is_small) {
    const auto count = [](bool small) {
        const auto switches = engine::browser_switches(false, {}, small);
        return std::count(switches.begin(), switches.end(), "--disable-dev-shm-usage");
    };
    EXPECT_EQ(count(true), 1);
    EXPECT_EQ(count(false), 0);
}

// With windows: no --headless, Chromium's windows carry our class, the keeper page opens first
// as a window without bars, and as root the sandbox switch brings no warning bar.
TEST(browser_switches, windowed_chromium_opens_the_keeper_page_in_windows_of_our_class) {
    struct case_t {
        bool as_root;
        std::string window_class;
        bool headless;
        std::string last;
        bool test_type;
    };
    const std::vector<case_t> cases{
        {false, "", true, "about:blank", false},
        {true, "", true, "about:blank", false},
        {false, "skivora-7", false, std::string("--app=") + engine::keeper_page_url, false},
        {true, "skivora-7", false, std::string("--app=") + engine::keeper_page_url, true},
    };
    for (const auto& c : cases) {
        const auto switches = engine::browser_switches(c.as_root, {}, false, c.window_class);
        const auto has = [&](const std::string& item) {
            return std::count(switches.begin(), switches.end(), item) == 1;
        };
        SCOPED_TRACE(c.window_class + (c.as_root ? " as root" : ""));
        EXPECT_EQ(has("--headless"), c.headless);
        EXPECT_EQ(has("--class=" + c.window_class), !c.headless);
        EXPECT_EQ(has("--test-type"), c.test_type);
        EXPECT_EQ(switches.back(), c.last);
    }
}

}  // namespace
