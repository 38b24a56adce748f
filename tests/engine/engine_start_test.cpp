#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

TEST(engine_start, fails_when_no_browser_answers_on_the_pipe) {
    // Stays, says nothing on the pipe and writes without end to its drained output.
    testing_support::temp_dir_t dir;
    const auto silent = dir.write("silent-browser", "#!/bin/sh\nexec yes noise\n");
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    struct case_t {
        std::string executable;
        std::string why;
    };
    const std::vector<case_t> cases{
        {"/nonexistent/chromium", "cannot be started"},
        {"/bin/false", "leaves at once"},
        {silent.string(), "never answers"},
    };
    for (const auto& c : cases) {
        engine::handler_t handler;
        auto engine = engine::make_devtools_engine();
        engine::settings_t settings;
        settings.executable = c.executable;
        settings.start_timeout = std::chrono::seconds(2);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(engine->start(settings, handler)) << c.why;
        EXPECT_EQ(engine->create_browser("about:blank", 100, 100), 0) << c.why;
        engine->shutdown();
        // Each gives up within the start timeout, and shutting down leaves nothing behind.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.why;
    }
}

}  // namespace
