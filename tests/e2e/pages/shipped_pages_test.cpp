// The pages the client ships, in the running client: the main page asks the client about the
// machine and the servers and shows the answers (it logs what it shows to the web channel).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "tests/e2e/support/client_install.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;

class shipped_pages_test : public testing::Test {
protected:
    shipped_pages_test() : install(SKIVORA_PROGRAM) {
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

// The page's own Play button, pressed by script appended to the page once the video choices
// are filled: the last resolution and the last frame rate offered.
const char* const press_play = R"(
const press_play = setInterval(() => {
  const resolution = document.getElementById('resolution');
  const fps = document.getElementById('fps');
  if (resolution.options.length === 0 || fps.options.length === 0) return;
  clearInterval(press_play);
  resolution.selectedIndex = resolution.options.length - 1;
  fps.selectedIndex = fps.options.length - 1;
  document.getElementById('play').click();
}, 200);
)";

TEST_F(shipped_pages_test, play_starts_the_player_with_the_choices_and_shows_its_status) {
    install.dir.write("config/version.ini", "[config]\nversion={\"default\":\"1.0\"}\n");
    const auto player = install.dir.path() / "Varnel/1.0/Varnel";
    std::filesystem::create_directories(player.parent_path());
    std::filesystem::copy_file(STANDIN_PLAYER, player);
    install.dir.write("Varnel/1.0/standin_script.txt",
                      "status 1 0 linked\nsleep 1500\ndisconnect\n");
    install.dir.write("html/index.js", install.dir.read("html/index.js") + press_play);

    pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    const std::string started = "index started the player with ";
    ASSERT_TRUE(install.wait_for_log("web", started)) << install.log("web");
    const std::string web = install.log("web");
    const auto from = web.find(started) + started.size();
    std::string params = web.substr(from, web.find('\n', from) - from);
    // The client drops "--exclusive" for an unversioned player and fills the port; what the
    // page chose reaches the player's arguments, which it records as a JSON array.
    params = params.substr(0, params.find(" --exclusive"));
    std::string args = "\"";
    for (char c : params) {
        args += c == ' ' ? std::string("\",\"") : std::string(1, c);
    }
    args += "\"";
    EXPECT_NE(params.find("--width "), std::string::npos) << params;
    EXPECT_TRUE(testing_support::eventually([&] {
        return install.dir.read("Varnel/1.0/standin_record.txt").find(args) != std::string::npos;
    })) << args
        << " not in " << install.dir.read("Varnel/1.0/standin_record.txt");
    // The player's status event changes what the page shows.
    EXPECT_TRUE(install.wait_for_log("web", "index shows status 1 — linked")) << install.log("web");
}

// Script appended to the main page: once its settings form has read the settings, `then` runs.
std::string once_settings_loaded(const std::string& then) {
    return "\nconst settings_wait = setInterval(() => {\n"
           "  if (document.getElementById('settings').dataset.loaded !== 'true') return;\n"
           "  clearInterval(settings_wait);\n" +
           then + "\n}, 200);\n";
}

TEST_F(shipped_pages_test, settings_saved_on_the_page_are_shown_again_after_a_restart) {
    const std::string shipped = install.dir.read("html/index.js");
    install.dir.write(
        "html/index.js",
        shipped + once_settings_loaded("document.getElementById('boss_key').checked = true;"
                                       "document.getElementById('lock').checked = false;"
                                       "document.getElementById('save_settings').click();"));
    pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(install.wait_for_log("web", "settings saved")) << install.log("web");
    kill(pid, SIGTERM);
    ASSERT_EQ(e2e::client_install_t::wait_exit(pid, 30s), 0);
    pid = 0;
    const std::string config = install.dir.read("config/config.ini");
    EXPECT_NE(config.find("boss_key=true"), std::string::npos) << config;
    EXPECT_NE(config.find("lock=off"), std::string::npos) << config;

    install.dir.write(
        "html/index.js",
        shipped + once_settings_loaded("ExcuteCpp('write_log', 'form shows boss_key=' + "
                                       "document.getElementById('boss_key').checked + ' lock=' + "
                                       "document.getElementById('lock').checked, '');"));
    pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(install.wait_for_log("web", "form shows boss_key=true lock=false"))
        << install.log("web");
}

}  // namespace
