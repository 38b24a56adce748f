// The real update program killed with SIGKILL in the middle of replacing a release of 300
// small files and a large one, at several points, on one file system and with the staging
// directory on another (a tmpfs in a mount namespace of its own); the next run, with the
// server gone, leaves the installation whole: every file of one release or every file of the
// other, and no left-overs.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/updater/file_server.hpp"
#include "tests/updater/manifest_text.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::crc_hex;

constexpr int small_files = 300;
constexpr std::uint64_t large_size = 64u << 20;

struct kill_case_t {
    const char* name;
    bool staged_elsewhere;  // the staging directory on a file system of its own
    int replaced;           // killed once the updater has logged this many "replace file" lines
};

class InterruptedUpdate : public testing::TestWithParam<kill_case_t> {
protected:
    testing_support::temp_dir_t install;
    testing_support::file_server_t server;
    const std::string client_name = testing_support::unique_client_name("interrupted_e2e_client");
    std::map<std::string, std::string> old_release;
    std::map<std::string, std::string> new_release;

    void SetUp() override {
        fs::copy_file(UPDATE_PROGRAM, install.path() / "update");
        fs::copy_file(STAND_IN_CLIENT, install.path() / client_name);
        std::string large_new(large_size, '\0');
        for (std::uint64_t at = 0; at < large_size; ++at) {
            large_new[at] = testing_support::generated_byte(at);
        }
        std::vector<testing_support::manifest_line_t> lines;
        for (int at = 0; at <= small_files; ++at) {
            // the large file in the middle, where a kill is most likely to meet its copy
            const bool large = at == small_files / 2;
            const std::string name = large ? "data/large.bin" : "data/f" + std::to_string(at);
            old_release[name] = large ? std::string(large_size, 'o') : "old " + name;
            new_release[name] = large ? large_new : "new " + name + " of the next release";
            install.write(name, old_release[name]);
            testing_support::served_file_t served{large ? "" : new_release[name]};
            served.generated = large ? large_size : 0;
            server.put("/" + name, served);
            lines.push_back({"%root%\\data\\" + name.substr(5), server.url("/" + name),
                             crc_hex(new_release[name])});
        }
        server.put("/latest.xml", {testing_support::manifest_text(lines)});
        server.put("/self.xml", {"<filelist/>"});
        configure(server.url(""));
    }

    void configure(const std::string& site) {
        install.write("config/update.ini", "[update]\nself_url=" + site + "/self.xml\nurl=" + site +
                                               "/latest.xml\nexe=" + client_name + "\n");
    }

    std::size_t replace_lines() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& file : fs::directory_iterator(install.path() / "log", error)) {
            for (const auto& line : testing_support::lines_of(file.path())) {
                count += line.find("] [update] replace file[") != std::string::npos;
            }
        }
        return count;
    }

    // The files of the installation's data folder with their content.
    std::map<std::string, std::string> installed() const {
        std::map<std::string, std::string> files;
        for (const auto& file : fs::directory_iterator(install.path() / "data")) {
            files["data/" + file.path().filename().string()] =
                testing_support::read_file(file.path());
        }
        return files;
    }
};

TEST_P(InterruptedUpdate, LeavesOneReleaseOrTheOtherWhole) {
    const kill_case_t& the = GetParam();
    fs::create_directories(install.path() / "UpdateTemp");
    pid_t update = 0;
    if (the.staged_elsewhere) {
        if (testing_support::wait_exit(testing_support::spawn(
                "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"})) != 0) {
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        // unshare and the shell end in exec: the process is the updater itself
        update = testing_support::spawn(
            "/usr/bin/unshare",
            {"-m", "--propagation", "private", "/bin/sh", "-c",
             "mount -t tmpfs -o size=128m tmpfs \"$1/UpdateTemp\" && exec \"$1/update\"", "sh",
             install.path().string()});
    } else {
        update = testing_support::spawn(install.path() / "update", {});
    }
    ASSERT_GT(update, 0);
    const auto until = std::chrono::steady_clock::now() + testing_support::e2e_deadline;
    while (replace_lines() < static_cast<std::size_t>(the.replaced) &&
           !testing_support::process_gone(update) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(kill(update, SIGKILL), 0);
    EXPECT_EQ(testing_support::wait_exit(update), -SIGKILL) << "the update ended before its kill";
    const std::size_t replaced = replace_lines();

    // the next run finds no server
    configure("http://127.0.0.1:9");
    pid_t next = testing_support::spawn(install.path() / "update", {});
    ASSERT_GT(next, 0);
    EXPECT_EQ(testing_support::wait_exit(next), 1);

    const std::map<std::string, std::string> files = installed();
    const bool whole_old = files == old_release;
    const bool whole_new = files == new_release;
    EXPECT_TRUE(whole_old || whole_new) << "killed after " << replaced << " replace lines";
    // a kill before the last file was in place can only be undone
    if (replaced <= static_cast<std::size_t>(small_files)) {
        EXPECT_TRUE(whole_old) << "killed after " << replaced << " replace lines";
    }
    EXPECT_FALSE(fs::exists(install.path() / "update.journal"));
    EXPECT_FALSE(fs::exists(install.path() / "UpdateTemp"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, InterruptedUpdate,
    testing::Values(kill_case_t{"FirstFile", false, 1},
                    kill_case_t{"HalfWay", false, small_files / 2 + 1},
                    kill_case_t{"LastFile", false, small_files + 1},
                    kill_case_t{"StagedElsewhereFirstFile", true, 1},
                    kill_case_t{"StagedElsewhereLargeFile", true, small_files / 2 + 1},
                    kill_case_t{"StagedElsewhereLastFile", true, small_files + 1}),
    [](const testing::TestParamInfo<kill_case_t>& info) { return info.param.name; });

}  // namespace
