// Start-up without the browser it needs: the operator hears of it and the process fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/app/zelvan_app.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/whole_file.hpp"
#include "platform/window/headless_window_system.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik::app {
namespace {

TEST(MissingParts, WithoutChromiumStartUpSaysSoAndFails) {
    testing_support::temp_dir_t dir;
    // Log files are looked for under this folder at the end.
    set_exe_dir(dir.path());
    window::headless_window_system_t windows([](logger::level_t, const std::string&) {});
    std::vector<std::string> boxes;
    app_system_t system;
    system.network_alive = [] { return true; };
    system.sleep = [](auto) {};
    // A named user, unlike the refused system account.
    system.user_name = [] { return std::optional<std::string>("tester"); };
    system.message_box = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + ": " + text);
    };
    // A path where nothing exists, so no browser is found there.
    system.chromium = (dir.path() / "no-chromium").string();
    system.lock_folder = dir.path();
    // The process id keeps this mapping apart from other runs.
    system.mapping_name = "/skivora_missing_parts_" + std::to_string(::getpid());
    system.api_machine.player_name = "skv_no_player";
    system.api_machine.sleep = [](auto) {};
    CZelvanApp app(windows, std::move(system));
    // Start-up returns false and leaves a nonzero exit code.
    EXPECT_FALSE(app.InitInstance({L"skivora", L"--update", L"--update"}));
    EXPECT_NE(app.exit_code(), 0);
    // Exactly one box, caption first, then text.
    EXPECT_EQ(boxes, std::vector<std::string>{"Talomir: 未找到浏览器组件，请重新安装"});
    std::string logs;
    // Every file in the log folder is joined, and the error line naming the missing path must
    // appear somewhere in them.
    for (const auto& file : std::filesystem::directory_iterator(dir.path() / "log")) {
        logs += read_whole_file(file.path());
    }
    EXPECT_NE(logs.find("[error] chromium missing: " + (dir.path() / "no-chromium").string()),
              std::string::npos)
        << logs;
}

}  // namespace
}  // namespace tovik::app
