// The pages the client ships, in the running client: the main page asks the client about the
// machine and the servers and shows the answers (it logs what it shows to the web channel).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/e2e/support/client_install.hpp"

namespace {

using namespace std::chrono_literals;

// What the page logged after the text, up to the line's end.
std::string shown_after(const std::string& log, const std::string& text) {
    const auto at = log.find(text);
    if (at == std::string::npos) {
        return {};
    }
    const auto from = at + text.size();
    return log.substr(from, log.find('\n', from) - from);
}

// The hardware addresses of the machine's interfaces as people write them: "02-FC-00-00-00-01".
std::set<std::string> interface_addresses() {
    std::set<std::string> addresses;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        std::ifstream file(entry.path() / "address");
        std::string address;
        if (std::getline(file, address)) {
            for (char& c : address) {
                c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            addresses.insert(address);
        }
    }
    return addresses;
}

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
    // The adapter address comes as one decimal number and shows as six hex pairs: one of the
    // machine's interfaces' addresses.
    ASSERT_TRUE(install.wait_for_log("web", "index shows mac=")) << install.log("web");
    const std::string mac = shown_after(install.log("web"), "index shows mac=");
    EXPECT_EQ(interface_addresses().count(mac), 1u) << mac;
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
