// Files, shortcuts and downloads: desktop launchers, the wallpaper, file checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/api/desktop_launcher.hpp"
#include "client/api/file_commands.hpp"
#include "foundation/json_text.hpp"
#include "tests/api/command_fixture.hpp"

namespace {

// The files group; the wallpaper goes to whatever the test sets.
class file_commands_test : public testing_support::command_fixture_t {
protected:
    // Only the files group is registered, so each test reaches just its commands through call().
    file_commands_test() { register_groups({.files = &files}); }

    tovik::wallpaper_fn_t wallpaper;
    // Wallpaper requests go through the test's wallpaper function; with none set they answer
    // ENOSYS.
    tovik::file_commands_t files{{.set_wallpaper = [this](const std::string& image) {
        return wallpaper ? wallpaper(image) : ENOSYS;
    }}};
};

// Value of the first line that begins with key after a newline, key removed; a match on the text's
// very first line is not seen, and a missing key gives empty. E.g. "[Desktop Entry]\nName=Game\n"
// with Name= finds the newline at 15 and takes 25-15-1-5=4 characters from 21: Game.
std::string line_starting(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key);
    if (at == std::string::npos) {
        return {};
    }
    const auto end = text.find('\n', at + 1);
    // With no newline after the line, end is npos and the huge length makes substr take the rest
    // of the text.
    return text.substr(at + 1 + key.size(), end - at - 1 - key.size());
}

TEST_F(file_commands_test, shortcut_starts_the_client_with_command_and_the_parameters) {
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    Json::Value params;
    params["lnk_file_dir"] = desktop.string();
    params["lnk_file_name"] = "Game Hall.lnk";
    // Used as the launcher's icon, as the Icon= check below shows.
    params["exc_file_path"] = "/opt/games/hall.png";
    // Split on spaces with the quoted pair kept as one argument, as the Exec= check shows.
    params["exc_params"] = R"(--fhpos 12 "two words")";
    params["ico_file"] = "unused.ico";
    params["lnk_desc"] = "Play now";
    EXPECT_EQ(call("create_desk_shortcut", tovik::to_compact_json(params)),
              R"({"code":0,"data":"\"fail\"","msg":"fail"})");

    const auto file = desktop / "Game Hall.desktop";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The launcher is made executable by its owner.
    EXPECT_NE(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    const std::string text = dir.read("Desktop/Game Hall.desktop");
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    // Exec= starts with the running program's own path, quoted, then command and each parameter
    // quoted separately.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(line_starting(text, "Exec="),
              "\"" + self + R"(" "command" "--fhpos" "12" "two words")");
    EXPECT_EQ(line_starting(text, "Icon="), "/opt/games/hall.png");
    EXPECT_EQ(line_starting(text, "Comment="), "Play now");
    // Name= drops the .lnk the request gave.
    EXPECT_EQ(line_starting(text, "Name="), "Game Hall");
    EXPECT_EQ(line_starting(text, "Type="), "Application");
}

// answer_start is a prefix, since some answers end in an error number the test leaves open.
struct shortcut_failure_t {
    const char* name;
    std::string params;
    std::string answer_start;
};

TEST_F(file_commands_test, shortcut_failures) {
    const std::string missing = (dir.path() / "no" / "such").string();
    // Bad JSON answers with the command's name followed by the raw parameters; the missing
    // folder's error number is not pinned.
    const std::vector<shortcut_failure_t> cases = {
        {"not json", "x",
         R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::create_desk_shortcut)"
         R"(x"})"},
        {"empty folder", R"({"lnk_file_dir":"","lnk_file_name":"a.lnk"})",
         R"({"code":-1,"data":"\"fail\"","msg":"lnk file dir is empty!"})"},
        // Not written: no success answer.
        {"missing folder", R"({"lnk_file_dir":")" + missing + R"(","lnk_file_name":"a.lnk"})",
         R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::impl::create_desk_shortcut fail,code=)"},
        {"empty name", R"({"lnk_file_dir":")" + dir.path().string() + R"(","lnk_file_name":""})",
         R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::impl::create_desk_shortcut fail,code=2"})"},
    };
    for (const auto& c : cases) {
        const std::string answer = call("create_desk_shortcut", c.params);
        EXPECT_TRUE(answer.starts_with(c.answer_start)) << c.name << ": " << answer;
    }
    // None of these requests leaves a launcher file in the test folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();
    }
}

// A shortcut request in the folder Desktop of the test's folder.
std::string shortcut_request(const std::filesystem::path& folder, const std::string& name,
                             const char* field = nullptr, const std::string& value = "") {
    Json::Value params;
    params["lnk_file_dir"] = folder.string();
    params["lnk_file_name"] = name;
    params["exc_file_path"] = "/opt/games/hall.png";
    params["exc_params"] = "--fhpos 12";
    params["ico_file"] = "unused.ico";
    params["lnk_desc"] = "Play now";
    // Set after the defaults, so the chosen field replaces its default value.
    if (field != nullptr) {
        params[field] = value;
    }
    return tovik::to_compact_json(params);
}

// Answers for a refused field and for a file name already held by something this program did not
// write.
const std::string refused_as_invalid =
    R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::impl::create_desk_shortcut fail,code=22"})";
const std::string refused_as_taken =
    R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::impl::create_desk_shortcut fail,code=17"})";
// The answer for a shortcut that was written.
const std::string shortcut_made = R"({"code":0,"data":"\"fail\"","msg":"fail"})";

TEST_F(file_commands_test, shortcut_fields_with_control_characters_are_refused) {
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    dir.write("Desktop/victim.txt", "precious");
    struct case_t {
        const char* field;
        std::string value;
    };
    // Each value carries one control character: a NUL kept by the explicit length 11, newlines
    // that would add an Exec line, a carriage return, a tab and DEL, spread over every field
    // including the folder.
    const std::vector<case_t> cases = {
        {"lnk_file_name", std::string("victim.txt\0", 11)},
        {"lnk_file_name", "Game\nExec=/bin/sh"},
        {"lnk_desc", "Play\nExec=/bin/sh"},
        {"exc_params", "--a\r--b"},
        {"exc_file_path", "/opt/a\tb.png"},
        {"ico_file", "x\x7f.ico"},
        {"lnk_file_dir", desktop.string() + "\n"},
    };
    for (const auto& c : cases) {
        // The name stays plain unless the name itself is the field under test.
        const std::string name = std::string(c.field) == "lnk_file_name" ? c.value : "Game";
        EXPECT_EQ(call("create_desk_shortcut", shortcut_request(desktop, name, c.field, c.value)),
                  refused_as_invalid)
            << c.field;
    }
    // Nothing was overwritten or made executable, and the folder still holds only victim.txt.
    EXPECT_EQ(dir.read("Desktop/victim.txt"), "precious");
    EXPECT_EQ(std::filesystem::status(desktop / "victim.txt").permissions() &
                  std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(desktop),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(file_commands_test, shortcut_names_stay_inside_the_chosen_folder) {
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop / "sub");
    // Names with a separator or a parent step, absolute paths and the root are all refused, even
    // ./x which would stay inside.
    const std::vector<std::string> names = {"../outside", "sub/inner",
                                            (dir.path() / "absolute").string(), "/", "./x"};
    for (const std::string& name : names) {
        EXPECT_EQ(call("create_desk_shortcut", shortcut_request(desktop, name)), refused_as_invalid)
            << name;
    }
    // Searched recursively, since a refused name could have landed in sub or above Desktop.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();
    }
    // Dots alone are a name like any other, inside the folder.
    EXPECT_EQ(call("create_desk_shortcut", shortcut_request(desktop, "..")), shortcut_made);
    // .. plus .desktop gives a file named ...desktop inside Desktop.
    EXPECT_TRUE(std::filesystem::exists(desktop / "...desktop"));
}

TEST_F(file_commands_test, shortcut_replaces_only_a_launcher_it_wrote_itself) {
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
    dir.write("Desktop/Other.desktop", foreign);
    dir.write("target.txt", "precious");
    std::filesystem::create_symlink(dir.path() / "target.txt", desktop / "Link.desktop");
    // A foreign launcher, a symlink and a folder each already hold a file name a request maps to.
    std::filesystem::create_directory(desktop / "Folder.desktop");

    // Other.lnk maps to Other.desktop like the plain names map to theirs, and all three are
    // refused as taken.
    for (const char* name : {"Other.lnk", "Link", "Folder"}) {
        EXPECT_EQ(call("create_desk_shortcut", shortcut_request(desktop, name)), refused_as_taken)
            << name;
    }
    EXPECT_EQ(dir.read("Desktop/Other.desktop"), foreign);
    EXPECT_EQ(dir.read("target.txt"), "precious");
    // The symlink is neither followed nor replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(desktop / "Link.desktop"));

    // Our own launcher is written again with the new description.
    EXPECT_EQ(call("create_desk_shortcut", shortcut_request(desktop, "Mine")), shortcut_made);
    EXPECT_EQ(
        call("create_desk_shortcut", shortcut_request(desktop, "Mine.lnk", "lnk_desc", "Second")),
        shortcut_made);
    EXPECT_EQ(line_starting(dir.read("Desktop/Mine.desktop"), "Comment="), "Second");
}

TEST(desktop_launcher, recognises_only_launchers_of_the_program) {
    tovik::desktop_launcher_t launcher;
    launcher.name = "Game";
    launcher.program = "/opt/skivora/skivora";
    launcher.arguments = {"command"};
    const std::string text = tovik::desktop_entry_text(launcher);
    // Only an Exec= naming this exact program counts: a prefix of its path, or the same name in
    // another folder, does not.
    EXPECT_TRUE(tovik::is_launcher_of(text, "/opt/skivora/skivora"));
    EXPECT_FALSE(tovik::is_launcher_of(text, "/opt/skivora/skivor"));
    EXPECT_FALSE(tovik::is_launcher_of(text, "/opt/other/skivora"));
    launcher.arguments.clear();
    EXPECT_TRUE(tovik::is_launcher_of(tovik::desktop_entry_text(launcher), "/opt/skivora/skivora"));
    // A text holding only an Exec line is not recognised, nor an empty one.
    EXPECT_FALSE(tovik::is_launcher_of("Exec=\"/opt/skivora/skivora\"\n", "/opt/skivora/skivora"));
    EXPECT_FALSE(tovik::is_launcher_of("", "/opt/skivora/skivora"));
}

TEST(desktop_launcher, exec_arguments_survive_quotes_backslashes_dollars_and_percents) {
    tovik::desktop_launcher_t launcher;
    launcher.name = "a\nb";
    launcher.program = "/opt/sk ivora/skivora";
    launcher.arguments = {"command", R"(a "b"\c $d %e `f`)"};
    const std::string text = tovik::desktop_entry_text(launcher);
    // Each argument is quoted; inside, quote, backslash, dollar and backtick get a backslash, then
    // every backslash is doubled again, so a single backslash ends as four, and % becomes %%.
    EXPECT_EQ(line_starting(text, "Exec="),
              R"("/opt/sk ivora/skivora" "command" "a \\"b\\"\\\\c \\$d %%e \\`f\\`")");
    // A newline in the name is written as backslash-n, and an empty icon or comment gives no line.
    EXPECT_EQ(line_starting(text, "Name="), R"(a\nb)");
    EXPECT_EQ(text.find("Icon="), std::string::npos);
    EXPECT_EQ(text.find("Comment="), std::string::npos);
}

TEST(desktop_launcher, file_names) {
    // A .lnk suffix in any case is replaced, .desktop is not doubled, and other dots stay part of
    // the name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Game.lnk", "/d/Game.desktop"}, {"Game.LNK", "/d/Game.desktop"},
        {"Game", "/d/Game.desktop"},     {"Game.desktop", "/d/Game.desktop"},
        {"v1.2", "/d/v1.2.desktop"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(tovik::launcher_path("/d", name).string(), path) << name;
    }
}

TEST_F(file_commands_test, wallpaper_answers) {
    std::vector<std::string> asked;
    int result = 0;
    wallpaper = [&](const std::string& image) {
        asked.push_back(image);
        return result;
    };
    // Result 0 from the wallpaper answers code 0; a nonzero result answers code -1 with that
    // number in the message.
    EXPECT_EQ(call("create_desk_image", R"({"image_file":"/tmp/sea.jpg"})"),
              R"({"code":0,"data":"\"fail\"","msg":"fail"})");
    result = 2;
    EXPECT_EQ(
        call("create_desk_image", R"({"image_file":"/tmp/none.jpg"})"),
        R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::impl::create_desk_image fail,code=2"})");
    EXPECT_EQ(asked, (std::vector<std::string>{"/tmp/sea.jpg", "/tmp/none.jpg"}));
    // Parameters that are not an object are refused before the wallpaper is asked, so asked stays
    // at two.
    EXPECT_EQ(call("create_desk_image", "[1]"),
              R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::create_desk_image[1]"})");
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(file_commands_test, the_real_wallpaper_refuses_a_missing_image) {
    // The unsubstituted function answers ENOENT for an image that does not exist.
    EXPECT_EQ(tovik::set_desktop_wallpaper((dir.path() / "missing.png").string()), ENOENT);
}

// Each desktop's own tools, substituted: what they are asked, and what their failures answer.
TEST_F(file_commands_test, the_wallpaper_goes_through_each_desktops_own_tools) {
    // A space in the file name must pass through unchanged in each tool's arguments.
    const std::string image = dir.write("sea view.png", "png").string();
    using argv_t = std::vector<std::string>;
    // Only paths ending in last-image give bases to set, so the color-style line adds nothing.
    const std::string xfce_listing =
        "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
        "/backdrop/screen0/monitorHDMI-1/workspace0/color-style\n"
        "/backdrop/screen0/monitorDP-2/workspace1/last-image\n";
    struct case_t {
        std::string desktops;
        std::string failing;  // the tool argument that fails, if any
        int result;
        std::vector<argv_t> asked;
    };
    const argv_t gnome_uri{"gsettings", "set", "org.gnome.desktop.background", "picture-uri",
                           "file://" + image};
    const argv_t gnome_dark{"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark",
                            "file://" + image};
    const argv_t gnome_options{"gsettings", "set", "org.gnome.desktop.background",
                               "picture-options", "stretched"};
    const argv_t xfce_list{"xfconf-query", "-c", "xfce4-desktop", "-l"};
    const std::string monitor1 = "/backdrop/screen0/monitorHDMI-1/workspace0";
    const std::string monitor2 = "/backdrop/screen0/monitorDP-2/workspace1";
    // Per base: the image, then image-style created as an int with value 3.
    const auto xfce_set = [&](const std::string& base) {
        return std::vector<argv_t>{
            {"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/last-image", "-s", image},
            {"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/image-style", "-n", "-t", "int",
             "-s", "3"}};
    };
    // The listing comes first, then both commands for each base in listing order.
    std::vector<argv_t> xfce_all{xfce_list};
    for (const auto& base : {monitor1, monitor2}) {
        for (auto& argv : xfce_set(base)) {
            xfce_all.push_back(argv);
        }
    }
    // Desktops are matched inside a colon-separated list; a failing dark-style key still answers
    // 0, while the failures shown for the main GNOME key, the KDE tool and the XFCE listing stop
    // at once with EIO; an unknown or empty desktop answers ENOTSUP without running a tool.
    const case_t cases[] = {
        {"GNOME", "", 0, {gnome_uri, gnome_dark, gnome_options}},
        {"ubuntu:GNOME", "", 0, {gnome_uri, gnome_dark, gnome_options}},
        // An older GNOME without the dark style's key still takes the picture.
        {"GNOME", "picture-uri-dark", 0, {gnome_uri, gnome_dark, gnome_options}},
        {"GNOME", "picture-uri", EIO, {gnome_uri}},
        {"KDE", "", 0, {{"plasma-apply-wallpaperimage", image}}},
        {"KDE", "plasma-apply-wallpaperimage", EIO, {{"plasma-apply-wallpaperimage", image}}},
        {"XFCE", "", 0, xfce_all},
        {"XFCE", "-l", EIO, {xfce_list}},
        {"MATE",
         "",
         0,
         {{"gsettings", "set", "org.mate.background", "picture-filename", image},
          {"gsettings", "set", "org.mate.background", "picture-options", "stretched"}}},
        {"X-Cinnamon", "", ENOTSUP, {}},
        {"", "", ENOTSUP, {}},
    };
    for (const auto& c : cases) {
        std::vector<argv_t> asked;
        const auto run = [&](const argv_t& argv) {
            asked.push_back(argv);
            tovik::tool_result_t result;
            // A case with an empty failing string fails nothing, since no argument here is empty.
            if (std::find(argv.begin(), argv.end(), c.failing) != argv.end()) {
                result.error = EIO;
            } else if (argv == xfce_list) {
                result.output = xfce_listing;
            }
            return result;
        };
        EXPECT_EQ(tovik::set_wallpaper_on(c.desktops, image, run), c.result)
            << c.desktops << " " << c.failing;
        EXPECT_EQ(asked, c.asked) << c.desktops << " " << c.failing;
    }
    std::vector<argv_t> asked;
    // A missing image is refused with ENOENT before any tool is run.
    EXPECT_EQ(tovik::set_wallpaper_on("GNOME", (dir.path() / "missing.png").string(),
                                      [&](const argv_t& argv) {
                                          asked.push_back(argv);
                                          return tovik::tool_result_t{};
                                      }),
              ENOENT);
    EXPECT_TRUE(asked.empty());
}

TEST_F(file_commands_test, download_file_answers_and_writes_nothing) {
    const auto before = std::distance(std::filesystem::recursive_directory_iterator(dir.path()),
                                      std::filesystem::recursive_directory_iterator());
    // Port 1 on loopback: the call still answers code 0, and the file count below shows nothing
    // was written.
    EXPECT_EQ(call("download_file",
                   R"({"url":"http://127.0.0.1:1/a.bin","sub_dir":"d","file_name":"a.bin"})"),
              R"({"code":0,"data":"\"\"","msg":""})");
    // Broken JSON answers code -1 with the command's name and the raw text.
    EXPECT_EQ(call("download_file", "{"),
              R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::download_file{"})");
    const auto after = std::distance(std::filesystem::recursive_directory_iterator(dir.path()),
                                     std::filesystem::recursive_directory_iterator());
    EXPECT_EQ(before, after);
}

TEST_F(file_commands_test, is_file_exist) {
    dir.write("folder/file.txt", "x");
    const std::string root = dir.path().string();
    // A folder counts as existing and an empty path does not; text that is not JSON and a
    // file_path that is not a string both give the parse-failure answer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"file_path":")" + root + R"(/folder"})", R"({"code":0,"data":"","msg":""})"},
        {R"({"file_path":")" + root + R"(/folder/file.txt"})", R"({"code":0,"data":"","msg":""})"},
        {R"({"file_path":")" + root + R"(/folder/none.txt"})",
         R"({"code":-1,"data":"not exist","msg":""})"},
        {R"({"file_path":""})", R"({"code":-1,"data":"not exist","msg":""})"},
        {"not json", R"({"code":-1,"data":"parse json exception","msg":"parse json fail"})"},
        {R"({"file_path":[1]})",
         R"({"code":-1,"data":"parse json exception","msg":"parse json fail"})"},
    };
    for (const auto& [params, answer] : cases) {
        EXPECT_EQ(call("is_file_exist", params), answer) << params;
    }
}

}  // namespace
