#include "client/ui/game_link.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GameLink, GameLinksOpenOnTheDesktopAndThePageLoadsAgain) {
    struct {
        const char* url;
        bool shell_works;
        bool handled;
        std::vector<std::string> expected;
    } cases[] = {
        {"h5game://gid=12&x=1", true, true, {"open h5game://gid=12&x=1", "reload shop"}},
        {"cgm://gid=7", true, true, {"open cgm://gid=7", "reload shop"}},
        // Found anywhere in the URL, as a redirect target carries it.
        {"http://a/?go=cgm://gid=7", true, true, {"open http://a/?go=cgm://gid=7", "reload shop"}},
        {"cgm://gid=7",
         false,
         true,
         {"open cgm://gid=7", "log open game link fail[url=cgm://gid=7]", "reload shop"}},
        {"http://127.0.0.1/missing.html", true, false, {}},
        {"h5game://id=12", true, false, {}},
    };
    for (const auto& c : cases) {
        // A fresh record per case; the callables capture c by reference, so each case's
        // shell_works is read.
        std::vector<std::string> done;
        tovik::ui::game_link_callables_t callables;
        callables.open_with_shell = [&](const std::string& url) {
            done.push_back("open " + url);
            return c.shell_works;
        };
        // reload receives the page name passed to open_game_link, "shop" here.
        callables.reload = [&](const std::string& name) { done.push_back("reload " + name); };
        callables.log = [&](logger::level_t, const std::string& text) {
            done.push_back("log " + text);
        };
        EXPECT_EQ(tovik::ui::open_game_link(c.url, "shop", callables), c.handled) << c.url;
        EXPECT_EQ(done, c.expected) << c.url;
    }
}

}  // namespace
