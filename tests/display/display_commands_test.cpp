#include "client/display/display_commands.hpp"

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/window/headless_window_system.hpp"

namespace {

using window::display_device_t;
using window::display_mode_t;

// The commands over a headless display whose devices and modes each case sets.
class DisplayModes : public ::testing::Test {
protected:
    Json::Value answer(const std::string& text) {
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
        return value;
    }
    tovik::display_commands_t commands_for(std::vector<display_device_t> devices) {
        windows.set_display_devices(std::move(devices));
        return tovik::display_commands_t(
            [this](logger::level_t, const std::string& line) { log.push_back(line); },
            {[this] { return windows.display_devices(); },
             [this] { return windows.monitor_from_point(windows.cursor_pos()).rect; }});
    }
    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    window::headless_window_system_t windows{nullptr};
    std::vector<std::string> log;
};

TEST_F(DisplayModes, SupportedRefreshRatesMatchWithinFourHertz) {
    struct case_t {
        std::vector<int> rates;  // current rate of each display
        bool r90, r120, r144;
    };
    const std::vector<case_t> cases{
        {{143}, false, false, true},     {{139}, false, false, false},
        {{120, 144}, false, true, true}, {{86, 60}, true, false, false},
        {{}, false, false, false},
    };
    for (const auto& c : cases) {
        std::vector<display_device_t> devices;
        for (int rate : c.rates) {
            devices.push_back(
                {"DP-" + std::to_string(devices.size()), display_mode_t{1920, 1080, rate}, {}});
        }
        auto commands = commands_for(devices);
        const auto result = answer(commands.get_support_fps(""));
        EXPECT_EQ(result["code"].asInt(), 0);
        EXPECT_EQ(result["msg"].asString(), "success");
        EXPECT_EQ(result["data"]["90"].asBool(), c.r90) << ::testing::PrintToString(c.rates);
        EXPECT_EQ(result["data"]["120"].asBool(), c.r120) << ::testing::PrintToString(c.rates);
        EXPECT_EQ(result["data"]["144"].asBool(), c.r144) << ::testing::PrintToString(c.rates);
    }
    EXPECT_TRUE(logged("get display settings for DP-0, rate: 143"));
}

TEST_F(DisplayModes, ADisplayThatIsOffIsLoggedAndSkipped) {
    auto commands = commands_for({{"HDMI-1", std::nullopt, {}}});
    const auto result = answer(commands.get_support_fps(""));
    EXPECT_FALSE(result["data"]["144"].asBool());
    EXPECT_TRUE(logged("Failed to get display settings for HDMI-1"));
    EXPECT_TRUE(logged(R"(fps result: {"120":false,"144":false,"90":false})"));
}

TEST_F(DisplayModes, ResolutionTableStartsWithTheFixedEntryAndMarksTheCurrentMode) {
    struct case_t {
        std::string what;
        std::vector<display_device_t> devices;
        std::string expected_data;
    };
    const std::string fixed = R"({"fps":30,"h":1080,"is_current":true,"w":1920})";
    const std::vector<case_t> cases{
        {"nothing offered",
         {{"DP-0", display_mode_t{1280, 720, 60}, {{1280, 720, 60}}}},
         "[" + fixed + "]"},
        {"current 1080p60",
         {{"DP-0", display_mode_t{1920, 1080, 60}, {{1920, 1080, 60}}}},
         "[" + fixed + R"(,{"fps":60,"h":1080,"is_current":true,"w":1920}])"},
        {"offered, not current",
         {{"DP-0", display_mode_t{1280, 720, 60}, {{1280, 720, 60}, {1920, 1080, 59}}}},
         "[" + fixed + R"(,{"fps":60,"h":1080,"is_current":false,"w":1920}])"},
        {"driver numbers near the candidates",
         {{"DP-0", display_mode_t{2560, 1440, 143}, {{2558, 1440, 119}, {2560, 1080, 90}}}},
         "[" + fixed +
             R"(,{"fps":120,"h":1440,"is_current":false,"w":2560})"
             R"(,{"fps":144,"h":1440,"is_current":true,"w":2560})"
             R"(,{"fps":90,"h":1080,"is_current":false,"w":2560}])"},
        {"a later device offers it",
         {{"DP-0", std::nullopt, {}}, {"DP-1", display_mode_t{1920, 1080, 144}, {}}},
         "[" + fixed + R"(,{"fps":144,"h":1080,"is_current":true,"w":1920}])"},
    };
    for (const auto& c : cases) {
        auto commands = commands_for(c.devices);
        const auto result = answer(commands.get_support_w_h_fps(""));
        EXPECT_EQ(result["code"].asInt(), 0) << c.what;
        EXPECT_EQ(result["msg"].asString(), "success") << c.what;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        EXPECT_EQ(Json::writeString(writer, result["data"]), c.expected_data) << c.what;
    }
    EXPECT_TRUE(logged("scan display settings[-1] for DP-1, w: 1920, h:1080, fps:144"));
    EXPECT_TRUE(logged("scan display settings[0] for DP-0, w: 2558, h:1440, fps:119"));
}

TEST_F(DisplayModes, ResolutionRatioIsTheFullRectangleOfTheMonitorUnderTheCursor) {
    windows.set_monitors({{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                          {"right", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, false}});
    auto commands = commands_for({});
    for (const auto& [cursor, w, h] : std::vector<std::tuple<window::point_t, int, int>>{
             {{10, 10}, 1920, 1080}, {{2000, 500}, 2560, 1440}, {{9000, 9000}, 2560, 1440}}) {
        windows.set_cursor_pos(cursor);
        const auto result = answer(commands.get_sys_resolution_ratio(""));
        EXPECT_EQ(result["code"].asInt(), 0);
        EXPECT_EQ(result["msg"].asString(), "");
        EXPECT_EQ(result["data"]["w"].asInt(), w);
        EXPECT_EQ(result["data"]["h"].asInt(), h);
    }
}

}  // namespace
