/*
 * Checks how a folder is read from a user-dirs.dirs file in a given config folder with a given
 * home folder, and checks the fixed platform folders. Each case overwrites the file in one
 * temporary folder, which is removed at the end.
 */
#include "foundation/known_folders.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/whole_file.hpp"

namespace {

struct folder_case_t {
    std::string file;
    std::string key;
    std::string expected;
};

TEST(xdg_user_folder, reads_the_user_dirs_file) {
    const auto config =
        std::filesystem::temp_directory_path() / ("skivora xdg " + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    const std::string file =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
        "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/\"\n";
    // $HOME becomes the given home, a trailing slash is dropped, and escaped quotes are unescaped;
    // "$HOME/" gives the home itself. A key that only starts a line's key, an absent key, an
    // unquoted relative value and an empty file all give the home folder plus the fallback name.
    const std::vector<folder_case_t> cases = {
        {file, "XDG_DESKTOP_DIR", "/home/user/Schreibtisch"},
        {file, "XDG_DOCUMENTS_DIR", "/srv/docs"},
        {file, "XDG_MUSIC_DIR", "/home/user/My \"Music\""},
        {file, "XDG_VIDEOS_DIR", "/home/user"},
        {file, "XDG_DESKTOP", "/home/user/Fallback"},
        {file, "XDG_PICTURES_DIR", "/home/user/Fallback"},
        {"XDG_DESKTOP_DIR=relative/path\n", "XDG_DESKTOP_DIR", "/home/user/Fallback"},
        {"", "XDG_DESKTOP_DIR", "/home/user/Fallback"},
    };
    for (const auto& c : cases) {
        tovik::write_whole_file(config / "user-dirs.dirs", c.file);
        EXPECT_EQ(tovik::xdg_user_folder(c.key, "Fallback", config, "/home/user"), c.expected)
            << c.key;
    }
    std::filesystem::remove_all(config);
}

TEST(known_folders, name_the_platforms_folders) {
    EXPECT_EQ(tovik::program_files_folder(), L"/opt/");
    EXPECT_EQ(tovik::system_folder(), L"/usr/lib/");
    EXPECT_FALSE(tovik::desktop_folder().empty());
    // Both must be non-empty and distinct.
    EXPECT_NE(tovik::desktop_folder(), tovik::documents_folder());
}

}  // namespace
