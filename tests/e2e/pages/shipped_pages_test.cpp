// The pages the client ships, in the running client: the main page asks the client about the
// machine and the servers and shows the answers (it logs what it shows to the web channel).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "tests/e2e/support/client_install.hpp"

namespace {

using namespace std::chrono_literals;

class shipped_pages_test : public testing::Test {
protected:
    shipped_pages_test() : install(SKIVORA_PROGRAM) {
        install.display = "";
        install.dir.write("config/config.ini", "[log]\nlevel=1\n");
        std::filesystem::copy(SKIVORA_PAGES, install.dir.path() / "html",
                              std::filesystem::copy_options::recursive);
    }

    ~shipped_pages_test() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            e2e::client_install_t::wait_exit(pid, 30s);
        }
    }

    e2e::client_install_t install;
    pid_t pid = 0;
};

TEST_F(shipped_pages_test, main_page_shows_the_machine_and_the_server_delays) {
    std::array<char, 256> host{};
    ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
    pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);

    // The computer's name comes from query_computer_info and is read back from the page.
    EXPECT_TRUE(
        install.wait_for_log("web", "index shows computer_name=" + std::string(host.data()) + "\n"))
        << install.log("web");
    // Both servers of servers.json got a delay or "no answer" from the ping event.
    EXPECT_TRUE(install.wait_for_log("web", "index shows delays 127.0.0.1="));
    const std::string web = install.log("web");
    const auto delays = web.find("index shows delays 127.0.0.1=");
    ASSERT_NE(delays, std::string::npos);
    EXPECT_NE(web.find(" 127.0.0.2=", delays), std::string::npos) << web;
    EXPECT_NE(install.log("skivora").find("ping({\"ips\":[\"127.0.0.1\",\"127.0.0.2\"],"),
              std::string::npos)
        << install.log("skivora");
}

}  // namespace
