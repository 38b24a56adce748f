/*
 * Tests the text helpers that prepare a player's launch command line. parse_option_map turns
 * "--key value" pieces into a map, and apply_overrides rewrites values in the raw text and logs
 * each change. select_player_version and accepts_exclusive pick a version directory and decide on
 * the exclusive option, the remove_ helpers cut options out, and insert_port fills a port into the
 * page's format conversion. Every helper here is called with literal strings and maps, so each
 * test feeds literal text and compares literal results.
 */
#include "client/player/launch_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tovik::player;

// Each "--" piece with exactly a key and a value becomes one entry, and a value such as "%d" is
// kept as text rather than formatted.
TEST(launch_command_line, option_map_keeps_only_two_word_pieces) {
    EXPECT_EQ(parse_option_map("--width 1920 --height 1080 --port %d"),
              (option_map_t{{"width", "1920"}, {"height", "1080"}, {"port", "%d"}}));
    // A value is cut at its "-"; two blanks make three words; a trailing blank makes no word.
    EXPECT_EQ(parse_option_map("--name a-b --fps  60 --bitrates 8.5 "),
              (option_map_t{{"bitrates", "8.5"}, {"name", "a"}}));
    // Empty input gives an empty map, not an entry with an empty key.
    EXPECT_TRUE(parse_option_map("").empty());
}

// One override case: the command line, the overrides to apply, the text expected back, and the
// info lines expected in the log, in order.
struct override_case_t {
    const char* name;
    std::string command_line;
    overrides_t overrides;
    std::string expected;
    std::vector<std::string> lines;
};

class launch_overrides : public ::testing::TestWithParam<override_case_t> {};

TEST_P(launch_overrides, replace_what_the_page_wrote) {
    std::vector<std::string> lines;
    // Collects each log line and checks that every one is logged at info level.
    const auto log = [&](logger::level_t level, const std::string& line) {
        EXPECT_EQ(level, logger::level_t::info);
        lines.push_back(line);
    };
    const auto& c = GetParam();
    // The parsed map is built from the same text that apply_overrides rewrites, so both describe
    // one command line.
    EXPECT_EQ(apply_overrides(c.command_line, parse_option_map(c.command_line), c.overrides, log),
              c.expected);
    EXPECT_EQ(lines, c.lines);
}

// The cases show several rules. A value equal to the override, or an empty override, logs nothing
// and changes nothing. An override for an option the text lacks is logged but not added. Logs
// follow the order width, height, fps, bitrates, fullscreen, whatever order the text uses.
// Fullscreen replaces one character only, so 12 with override 0 becomes 02. $& is written as is,
// not expanded as a replacement pattern.
INSTANTIATE_TEST_SUITE_P(
    cases, launch_overrides,
    ::testing::Values(
        override_case_t{"width",
                        "--width 1280 --height 720 --port %d",
                        {{"width", "1920"}},
                        "--width 1920 --height 720 --port %d",
                        {"Varnel config has override width=1920"}},
        override_case_t{"equal_value",
                        "--width 1280 --height 720",
                        {{"width", "1280"}},
                        "--width 1280 --height 720",
                        {}},
        override_case_t{"absent_option_is_not_added",
                        "--width 1280",
                        {{"fps", "90"}},
                        "--width 1280",
                        {"Varnel config has override fps=90"}},
        override_case_t{"empty_override", "--fps 60", {{"fps", ""}}, "--fps 60", {}},
        override_case_t{
            "all_five_in_order",
            "--fullscreen 0 --bitrates 10.5 --fps 60 --height 720 --width 1280",
            {{"fullscreen", "1"},
             {"bitrates", "20"},
             {"fps", "144"},
             {"height", "1080"},
             {"width", "1920"}},
            "--fullscreen 1 --bitrates 20 --fps 144 --height 1080 --width 1920",
            {"Varnel config has override width=1920", "Varnel config has override height=1080",
             "Varnel config has override fps=144", "Varnel config has override bitrates=20",
             "Varnel config has override fullscreen=1"}},
        override_case_t{"fullscreen_takes_one_digit",
                        "--fullscreen 12",
                        {{"fullscreen", "0"}},
                        "--fullscreen 02",
                        {"Varnel config has override fullscreen=0"}},
        override_case_t{"value_taken_literally",
                        "--fps 60",
                        {{"fps", "$&9"}},
                        "--fps $&9",
                        {"Varnel config has override fps=$&9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One version case: the command line, the directory and selected value expected, and whether the
// exclusive option is then accepted.
struct version_case_t {
    const char* name;
    std::string command_line;
    std::string directory;
    std::string selected;
    bool exclusive;
};

class launch_versions : public ::testing::TestWithParam<version_case_t> {};

TEST_P(launch_versions, choose_the_directory_and_the_exclusive_option) {
    // The default entry supplies the directory when no version option is given.
    const tovik::version_map_t versions{
        {"default", "20240101.1"}, {"3.1", "20240314.1"}, {"3.2", "20240501.2"}};
    const auto& c = GetParam();
    // select_player_version looks up the --version value among the map's keys.
    const auto version = select_player_version(versions, parse_option_map(c.command_line));
    EXPECT_EQ(version.directory, c.directory);
    EXPECT_EQ(version.selected, c.selected);
    // accepts_exclusive decides from the selected value alone.
    EXPECT_EQ(accepts_exclusive(version.selected), c.exclusive);
}

// With no --version the directory is the default entry and selected stays empty. 3.1 selects
// 20240314.1 without exclusive, and 3.2 selects 20240501.2 with it. 9.9 is not a key, so both stay
// empty.
INSTANTIATE_TEST_SUITE_P(
    cases, launch_versions,
    ::testing::Values(
        version_case_t{"no_version_option", "--fps 60", "20240101.1", "", false},
        version_case_t{"at_the_threshold", "--version 3.1", "20240314.1", "20240314.1", false},
        version_case_t{"above_the_threshold", "--version 3.2", "20240501.2", "20240501.2", true},
        version_case_t{"unlisted_version", "--version 9.9", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Although 3.2 is a key, the directory stays empty when the map has no default entry.
TEST(launch_command_line, a_map_without_default_keeps_the_directory_empty) {
    const tovik::version_map_t versions{{"3.2", "20240501.2"}};
    const auto version = select_player_version(versions, parse_option_map("--version 3.2"));
    EXPECT_EQ(version.directory, "");
}

TEST(launch_command_line, exclusive_and_version_options_are_cut_out) {
    // Cutting --exclusive 1 keeps the blanks on both sides, hence the double blank.
    EXPECT_EQ(remove_exclusive("--fps 60 --exclusive 1 --width 1"), "--fps 60  --width 1");
    // Both --version options are cut, including the one with two blanks before its value, while
    // the blanks around them remain.
    EXPECT_EQ(remove_version("--version 20240501.2 --fps 60 --version  3"), " --fps 60 ");
    // A value of x is not cut, so the text comes back unchanged.
    EXPECT_EQ(remove_version("--version x"), "--version x");
}

// Page text holding a port conversion, and the text expected after inserting port 9991.
struct port_case_t {
    std::string text;
    std::string expected;
};

class launch_port : public ::testing::TestWithParam<port_case_t> {};

TEST_P(launch_port, goes_where_the_page_wrote_its_conversion) {
    EXPECT_EQ(insert_port(GetParam().text, 9991), GetParam().expected);
}

// The first integer conversion gets the port, with its flags, width and length honoured: %06d pads
// to six digits and %x writes hexadecimal. %% becomes %. A later %d and any %s stay as written,
// and text without a conversion is unchanged.
INSTANTIATE_TEST_SUITE_P(
    cases, launch_port,
    ::testing::Values(port_case_t{"--port %d", "--port 9991"},
                      port_case_t{"--port %u --x 100%%", "--port 9991 --x 100%"},
                      port_case_t{"--port %06d", "--port 009991"},
                      port_case_t{"--port %x", "--port 2707"},
                      port_case_t{"--port %hu", "--port 9991"},
                      port_case_t{"--port %d --again %d", "--port 9991 --again %d"},
                      port_case_t{"--name %s --port %d", "--name %s --port 9991"},
                      port_case_t{"--fps 60", "--fps 60"}));

}  // namespace
