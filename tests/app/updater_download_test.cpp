/*
 * Runs the updater download against a scripted local HTTP server and checks four things: how many
 * connections it makes, which pauses it asks for, what ends up on disk and which error lines it
 * logs. The fixture points the executable folder at a temporary directory for each process, and
 * the downloaded file is expected at dir_/update. Each downloader gets callbacks that record
 * pauses and error lines instead of sleeping or logging, so a test only sets the server's replies,
 * calls run() once and then reads the recorded state.
 */
#include "client/app/updater_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "foundation/exe_dir.hpp"
#include "foundation/whole_file.hpp"
#include "tests/net_http/scripted_server.hpp"

namespace {

using test::scripted_reply_t;
using test::scripted_server_t;

class updater_download : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test binaries that run at the same time from
        // sharing one folder; TearDown deletes the folder again.
        dir_ = std::filesystem::temp_directory_path() /
               ("updater_download_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The tests expect the download to land inside this folder (see file()), so the executable
        // folder has to point here before any downloader runs.
        tovik::set_exe_dir(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Arguments in constructor order: a logger that keeps only error lines, the app version that
    // appears in the request's query, a pause callback that records instead of sleeping, and the
    // server's base URL.
    tovik::app::updater_download_t download(const scripted_server_t& server) {
        return tovik::app::updater_download_t{
            [this](logger::level_t level, const std::string& line) {
                if (level == logger::level_t::error) {
                    errors_.push_back(line);
                }
            },
            "1.0.1.0", [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); },
            server.url("")};
    }
    std::filesystem::path file() const { return dir_ / "update"; }

    std::filesystem::path dir_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::vector<std::string> errors_;
};

TEST_F(updater_download, stops_at_the_first_answer_and_writes_it) {
    const std::string program(100000, '\x7f');
    scripted_server_t server([&](const std::string&, int connection) {
        // Connections are counted from 1, so connections 1 and 2 get 503 and connection 3 gets the
        // program: three attempts in all.
        if (connection < 3) {
            return scripted_reply_t{scripted_server_t::answer(503, "Service Unavailable", "")};
        }
        return scripted_reply_t{scripted_server_t::answer(200, "OK", program)};
    });
    EXPECT_TRUE(download(server).run());
    EXPECT_EQ(server.connections(), 3);
    // A 10 s pause comes between two attempts and none after the success, so three attempts give
    // two pauses.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(10)));
    EXPECT_EQ(tovik::read_whole_file(file()), program);
    // rfind(prefix, 0) == 0 is a prefix test: the first request line must start with this path and
    // query.
    EXPECT_EQ(server.requests().at(0).rfind(
                  "GET /update/ostrani/clients/update/update.exe?app_ver=1.0.1.0 HTTP/1.1", 0),
              0u);
    // The saved updater must end up executable by its owner, not just written.
    const auto perms = std::filesystem::status(file()).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(updater_download, twelve_attempts_then_the_old_file_stays) {
    tovik::write_whole_file(file(), "old updater");
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(404, "Not Found", "")};
    });
    EXPECT_FALSE(download(server).run());
    // Every attempt fails, so the downloader stops at 12 connections with 11 pauses between them.
    // The old content surviving shows that failed attempts never truncate the existing file.
    EXPECT_EQ(server.connections(), 12);
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(11, std::chrono::seconds(10)));
    EXPECT_EQ(tovik::read_whole_file(file()), "old updater");
    ASSERT_EQ(errors_.size(), 13u);  // twelve failed fetches and the give-up line
    EXPECT_EQ(errors_.back(), "download updater failed after 12 attempts");
}

TEST_F(updater_download, without_a_server_nothing_is_fetched_and_the_old_file_stays) {
    tovik::write_whole_file(file(), "old updater");
    const tovik::app::updater_download_t without_server{
        [this](logger::level_t level, const std::string& line) {
            if (level == logger::level_t::error) {
                errors_.push_back(line);
            }
        },
        "1.0.1.0", [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); }, ""};
    // An empty base URL stops the run before any request: there is no pause, and the only error
    // line says updates are off.
    EXPECT_FALSE(without_server.run());
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(tovik::read_whole_file(file()), "old updater");
    EXPECT_EQ(errors_, std::vector<std::string>{
                           "download updater: updates are off: config/update.ini names no "
                           "update server"});
}

TEST_F(updater_download, unwritable_folder_is_reported) {
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "program")};
    });
    // A directory where the file should go makes the write fail after a successful 200 reply. The
    // last error line must begin with the write-error prefix.
    std::filesystem::create_directories(file());  // a folder where the file should go
    EXPECT_FALSE(download(server).run());
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back().rfind("write file error[", 0), 0u) << errors_.back();
}

}  // namespace
