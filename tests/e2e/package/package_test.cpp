// The Debian package as a machine gets it: built by scripts/package.sh from the programs of this
// build, unpacked into a root of its own, and the client run from there without a display.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "tests/e2e/support/client_install.hpp"

namespace {

using namespace std::chrono_literals;

struct command_result_t {
    int exit_code = -1;
    std::string output;
};

command_result_t run(const std::string& command) {
    command_result_t result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        result.output.append(buffer.data(), read);
    }
    const int status = pclose(pipe.release());
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class package_test : public testing::Test {
protected:
    // One package for every case: building it strips the programs and asks dpkg-shlibdeps.
    static void SetUpTestSuite() {
        output_ = new testing_support::temp_dir_t;
        const auto built = run(std::string(PACKAGE_SCRIPT) + " --prebuilt " + BUILD_DIR +
                               " --output " + output_->path().string());
        build_output_ = new std::string(built.output);
        if (built.exit_code == 0) {
            package_ = new std::string(built.output.substr(0, built.output.find('\n')));
        }
    }
    static void TearDownTestSuite() {
        delete output_;
        delete build_output_;
        delete package_;
    }

    void SetUp() override {
        ASSERT_NE(package_, nullptr) << *build_output_;
        const auto unpacked =
            run("dpkg-deb -x '" + *package_ + "' '" + install.dir.path().string() + "'");
        ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
    }

    ~package_test() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            e2e::client_install_t::wait_exit(pid, 30s);
        }
    }

    static std::string field(const std::string& name) {
        auto value = run("dpkg-deb -f '" + *package_ + "' " + name).output;
        return value.substr(0, value.find_last_not_of('\n') + 1);
    }

    static inline testing_support::temp_dir_t* output_ = nullptr;
    static inline std::string* build_output_ = nullptr;
    static inline std::string* package_ = nullptr;

    e2e::client_install_t install{e2e::client_install_t::unpacked_t{"opt/skivora"}};
    pid_t pid = 0;
};

TEST_F(package_test, is_named_and_versioned_after_the_project_and_depends_on_chromium) {
    EXPECT_EQ(std::filesystem::path(*package_).filename().string().rfind(
                  std::string("skivora_") + SKIVORA_VERSION + "_", 0),
              0u)
        << *package_;
    EXPECT_EQ(field("Package"), "skivora");
    EXPECT_EQ(field("Version"), SKIVORA_VERSION);
    const std::string depends = field("Depends");
    // Debian's browser and the libraries the programs link, as dpkg-shlibdeps names them.
    std::set<std::string> names;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream(entry) >> entry;
        names.insert(entry);
    }
    for (const char* package : {"chromium", "libc6", "libjsoncpp25", "libcurl4", "libx11-6"}) {
        EXPECT_TRUE(names.contains(package)) << package << " not in " << depends;
    }
}

TEST_F(package_test, installs_programs_pages_configuration_desktop_entry_and_icon) {
    struct expected_t {
        const char* path;
        bool executable;
    };
    const expected_t files[] = {
        {"opt/skivora/skivora", true},
        {"opt/skivora/update", true},
        {"opt/skivora/Varnel/1.0/Varnel", true},
        {"opt/skivora/html/index.html", false},
        {"opt/skivora/html/hoverBall.html", false},
        {"opt/skivora/html/servers.json", false},
        {"opt/skivora/config/config.ini", false},
        {"opt/skivora/config/update.ini", false},
        {"opt/skivora/config/version.ini", false},
        {"usr/share/applications/skivora.desktop", false},
        {"usr/share/icons/hicolor/scalable/apps/skivora.svg", false},
    };
    for (const auto& [path, executable] : files) {
        const auto file = install.dir.path() / path;
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << path;
        EXPECT_EQ(access(file.c_str(), X_OK) == 0, executable) << path;
    }
    const std::string entry = install.dir.read("usr/share/applications/skivora.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/skivora/skivora\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=skivora\n"), std::string::npos) << entry;
    // The version stamp the updater compares survives stripping ("1.0.1.0" as "1, 0, 1, 0").
    std::string stamp;
    for (char c : std::string(SKIVORA_VERSION)) {
        stamp += c == '.' ? std::string(", ") : std::string(1, c);
    }
    const auto sections =
        run("readelf -p .skivora_version '" + (install.home() / "skivora").string() + "'").output;
    EXPECT_NE(sections.find(stamp), std::string::npos) << sections;
}

TEST_F(package_test, unpacked_client_runs_headless_until_its_main_page_has_loaded) {
    install.display = "";
    pid = install.start({"--update", "1"});
    ASSERT_GT(pid, 0);
    // The shipped main page asked the client for the machine's name and shows it.
    std::array<char, 256> host{};
    ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
    EXPECT_TRUE(
        install.wait_for_log("web", "index shows computer_name=" + std::string(host.data()) + "\n"))
        << install.log("skivora") << install.log("web");
    // The stand-in player stays: version.ini names its folder.
    EXPECT_TRUE(std::filesystem::exists(install.home() / "Varnel/1.0/Varnel"));
    kill(pid, SIGTERM);
    EXPECT_EQ(e2e::client_install_t::wait_exit(pid, 30s), 0);
    pid = 0;
}

}  // namespace
