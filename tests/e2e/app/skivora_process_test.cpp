// The client program as a process: options, the updater hand-off, one client per machine, the
// start page, the player folder, and quitting.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"

namespace {

using namespace std::chrono_literals;

// A client installation of its own: the program with config/, html/ and a stand-in updater.
class install_t : public e2e::client_install_t {
public:
    install_t() : client_install_t(SKIVORA_PROGRAM) {
        dir.write("config/config.ini", "[log]\nlevel=1\n");
        dir.write("config/version.ini",
                  "[config]\nversion={\"default\":\"1.0\",\"ver\":[{\"cli\":\"2.0\",\"ser\":"
                  "\"s2\"}]}\n");
        // The page reports its load, then sends itself a message through the client.
        dir.write("html/index.html",
                  "<!doctype html><script>"
                  "function to_browser(text) { window.ExcuteCpp('write_log', 'got ' + text, ''); }"
                  "window.ExcuteCpp('write_log','index loaded','');"
                  "window.ExcuteCpp('to_browser', JSON.stringify({wnd_id: 'main', content: 'hi'}),"
                  " '');"
                  "</script>");
    }

    // The updater records its arguments and ends, as the real one hands back later.
    void add_updater() {
        dir.write("update", "#!/bin/sh\necho \"started $*\" > \"$(dirname \"$0\")/updater-ran\"\n");
        std::filesystem::permissions(dir.path() / "update", std::filesystem::perms::owner_all);
    }
};

TEST(SkivoraProcess, HandsOverToTheUpdaterUnlessStartedByIt) {
    install_t install;
    install.add_updater();
    install.dir.write("config/update.ini", "[update]\nserver=http://127.0.0.1:9\n");
    // "--update" here is the activity identifier, so the updater still takes over.
    pid_t pid = install.start({"--activity_id", "--update", "x"});
    EXPECT_EQ(install_t::wait_exit(pid, 30s), 0);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(install.dir.path() / "updater-ran") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(install.dir.read("updater-ran"), "started \n");
    EXPECT_NE(install.dir.read("config/config.ini").find("activity_id=--update"),
              std::string::npos);
}

TEST(SkivoraProcess, RunsServesItsPagesAndQuitsOnTerm) {
    install_t install;
    install.add_updater();
    install.dir.write("Varnel/1.0/Varnel", "kept");
    install.dir.write("Varnel/9.9/Varnel", "removed");

    pid_t pid = install.start({"--fhpos", "12", "--update"});
    ASSERT_GT(pid, 0);
    // The page runs in Chromium, calls back through the bridge and its line lands in "web".
    EXPECT_TRUE(install.wait_for_log("web", "index loaded"));
    EXPECT_TRUE(install.wait_for_log("web", "got hi"));
    EXPECT_FALSE(std::filesystem::exists(install.dir.path() / "updater-ran"));
    EXPECT_NE(install.dir.read("config/config.ini").find("gid=B12"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(install.dir.path() / "Varnel/1.0"));
    EXPECT_FALSE(std::filesystem::exists(install.dir.path() / "Varnel/9.9"));

    // A second client on the same machine ends at once; the first goes on.
    pid_t second = install.start({"--update", "--update"});
    EXPECT_EQ(install_t::wait_exit(second, 30s), 0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);

    kill(pid, SIGTERM);
    EXPECT_EQ(install_t::wait_exit(pid, 30s), 0);
    std::string app_log = install.log("skivora");
    EXPECT_NE(app_log.find("[info] cmd="), std::string::npos);
    EXPECT_NE(app_log.find("[info] set gid ok:gid=B12"), std::string::npos);
    EXPECT_NE(app_log.find("[warning] wait for netcard init [state=1]"), std::string::npos);
    EXPECT_NE(app_log.find("[update] remove all tmp files..."), std::string::npos);
    EXPECT_NE(app_log.find("[info] load url=http://127.0.0.1:"), std::string::npos);
    // Chromium goes without its sandbox only as root, and the log says so then.
    EXPECT_EQ(app_log.find("[warning] running as root: Chromium runs without its sandbox\n") !=
                  std::string::npos,
              geteuid() == 0)
        << app_log;
}

TEST(SkivoraProcess, ACrashLeavesADumpBesideTheProgram) {
    install_t install;
    pid_t pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(install.wait_for_log("skivora", "[info] load url="));
    kill(pid, SIGSEGV);
    EXPECT_EQ(install_t::wait_exit(pid, 30s), 128 + SIGSEGV);
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(install.dir.path() / "Dump")) {
        dumps.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(skivora\[1\.0\.1\.0\]-\d{14}\.dmp)")))
        << dumps[0];
}

TEST(SkivoraProcess, WithoutItsPagesFolderShowsTheBuiltInNotFoundPage) {
    install_t install;
    std::filesystem::remove_all(install.dir.path() / "html");
    pid_t pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(install.wait_for_log("skivora", "[error] html folder missing: "));
    EXPECT_TRUE(install.wait_for_log("skivora", "[info] load url=data:text/html,"));
    kill(pid, SIGTERM);
    EXPECT_EQ(install_t::wait_exit(pid, 30s), 0);
}

// Also: without an update server the client starts by itself and says once that updates are off.
TEST(SkivoraProcess, ConfiguredUrlReplacesTheStartPage) {
    e2e::loopback_http_server_t site;
    site.set("/start.html", {200, "text/html",
                             "<script>window.ExcuteCpp('write_log','remote start','')</script>"});
    install_t install;
    install.add_updater();
    install.dir.write("config/config.ini",
                      "[log]\nlevel=1\n[config]\nurl=" + site.url("/start.html") + "\n");
    pid_t pid = install.start({});
    EXPECT_TRUE(install.wait_for_log("web", "remote start"));
    EXPECT_GE(site.hits("/start.html"), 1);
    kill(pid, SIGTERM);
    EXPECT_EQ(install_t::wait_exit(pid, 30s), 0);
    EXPECT_FALSE(std::filesystem::exists(install.dir.path() / "updater-ran"));
    const std::string app_log = install.log("skivora");
    const std::string off = "[info] updates are off: config/update.ini names no update server\n";
    const auto first = app_log.find(off);
    EXPECT_NE(first, std::string::npos) << app_log;
    EXPECT_EQ(app_log.find(off, first + 1), std::string::npos) << app_log;
}

}  // namespace
