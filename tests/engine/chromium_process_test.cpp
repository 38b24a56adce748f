/*
 * Tests the Chromium process wrapper and its path helpers: that a started browser inherits only
 * descriptors 0 to 4, where its profile and download folders are made and that stopping removes
 * both, and which program a launcher path resolves to. The browser started is
 * DESCRIPTOR_LISTING_BROWSER, whose output lines reach the test through the log callback.
 */
#include "platform/engine/chromium_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

TEST(chromium_process, the_browser_inherits_its_pipes_and_nothing_else) {
    // Descriptors a careless part of the client might hold without close-on-exec.
    const int file = open("/dev/null", O_RDONLY);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_GE(file, 0);

    std::mutex mutex;
    std::vector<std::string> lines;
    engine::chromium_process_t process;
    ASSERT_TRUE(process.start(
        DESCRIPTOR_LISTING_BROWSER, {},
        [&](logger::level_t, const std::string& line) {
            // Guarded because the polling below reads the lines while the callback may still be
            // appending.
            std::lock_guard lock(mutex);
            lines.push_back(line);
        },
        [](std::string) {}));
    // Only standard input, output, error and descriptors 3 and 4 may be listed, so the file and
    // the listener must not appear.
    const std::string expected = "chromium: descriptors: 0 1 2 3 4";
    const bool listed = testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.rfind("chromium: descriptors:", 0) == 0) {
                return true;
            }
        }
        return false;
    });
    // Stopped before the descriptors are closed, so they stayed open for the whole time the child
    // listed its own.
    process.stop(std::chrono::seconds(5));
    close(file);
    close(listener);
    ASSERT_TRUE(listed);
    std::lock_guard lock(mutex);
    // Every listing line must match exactly, not only the first one.
    for (const auto& line : lines) {
        if (line.rfind("chromium: descriptors:", 0) == 0) {
            EXPECT_EQ(line, expected);
        }
    }
}

TEST(chromium_process, the_profile_goes_to_memory_only_where_there_is_a_roomy_folder) {
    const testing_support::temp_dir_t roomy;  // on the disk that holds the builds
    const auto temp = std::filesystem::temp_directory_path();
    // An existing directory is its own parent for the profile; a missing path or a plain file
    // falls back to the temporary directory.
    EXPECT_EQ(engine::profile_parent(roomy.path()), roomy.path());
    EXPECT_EQ(engine::profile_parent(roomy.path() / "missing"), temp);
    EXPECT_EQ(engine::profile_parent(roomy.write("file", "x")), temp);
}

// The profile and the download folder are the browser's own: separate, and both gone once it
// stopped.
TEST(chromium_process, downloads_are_staged_on_disk_apart_from_the_profile) {
    engine::chromium_process_t process;
    ASSERT_TRUE(process.start(
        DESCRIPTOR_LISTING_BROWSER, {}, [](logger::level_t, const std::string&) {},
        [](std::string) {}));
    const std::filesystem::path profile = process.profile();
    const std::filesystem::path downloads = process.download_folder();
    // With no argument, profile_parent gives the parent that start itself used.
    EXPECT_EQ(profile.parent_path(), engine::profile_parent());
    EXPECT_EQ(downloads.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_NE(profile, downloads);
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    EXPECT_TRUE(std::filesystem::is_directory(downloads));
    // Stopping must delete both folders.
    process.stop(std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_FALSE(std::filesystem::exists(downloads));
}

TEST(chromium_process, debians_launcher_is_skipped_for_the_program_it_runs) {
    const testing_support::temp_dir_t dir;
    const std::string program = (dir.path() / "chromium").string();
    const std::string missing = (dir.path() / "missing").string();
    dir.write("chromium", "#!/bin/sh\n");
    // Made executable for its owner so that it counts as an installed program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    struct case_t {
        std::string executable;
        std::string program;
        std::string started;
    };
    const std::vector<case_t> cases{
        {engine::debian_launcher, program, program},
        {engine::debian_launcher, missing, engine::debian_launcher},  // not installed there
        {"/opt/chromium/chrome", program, "/opt/chromium/chrome"},    // not the launcher
    };
    for (const auto& c : cases) {
        // Only the Debian launcher paired with an existing program resolves to that program; any
        // other executable, or a missing program, leaves the executable as it is.
        EXPECT_EQ(engine::program_behind_launcher(c.executable, c.program), c.started)
            << c.executable << " " << c.program;
    }
}

}  // namespace
