// The Debian package as a machine gets it: built by scripts/package.sh from the programs of this
// build, unpacked into a root of its own, and the client run from there without a display; and
// installed by dpkg into a throwaway system root, where a desktop user runs it without root.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/whole_file.hpp"
#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/updater/manifest_text.hpp"

// The environment handed to posix_spawn and posix_spawnp, so spawned programs inherit the test's
// environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// exit_code stays -1 when the command could not be started or did not exit normally.
struct command_result_t {
    int exit_code = -1;
    std::string output;
};

// Runs a shell command with stderr merged into stdout and collects all of its output.
command_result_t run(const std::string& command) {
    command_result_t result;
    // The deleter closes the pipe if the function returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        result.output.append(buffer.data(), read);
    }
    // The pointer is released first, so the deleter does not close the stream a second time.
    const int status = pclose(pipe.release());
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A throwaway system root made by throwaway_root.sh: commands run in it, and every process in
// it ends with it. Its changes, the installed package's folder among them, are in upper().
class throwaway_root_t {
public:
    // Spawns the helper script with the folder as its argument and its stdout on a pipe, then
    // blocks until it writes "ready". The helper's mount namespace link is recorded so processes
    // inside can be found later.
    explicit throwaway_root_t(const std::filesystem::path& dir) : dir_(dir) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the read end open.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = THROWAWAY_ROOT_SCRIPT;
        std::string folder = dir.string();
        char* argv[] = {script.data(), folder.data(), nullptr};
        if (posix_spawn(&helper_, argv[0], &actions, nullptr, argv, environ) != 0) {
            helper_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end is closed, so a helper that dies early gives
        // end-of-file instead of a hang.
        close(out[1]);
        // Five bytes for "ready" plus the terminating NUL.
        char line[6] = {};
        ready_ = helper_ > 0 && read(out[0], line, 5) == 5 && std::string(line) == "ready";
        close(out[0]);
        // Stays empty unless ready, and processes() then finds nothing.
        namespace_ = ready_ ? std::filesystem::read_symlink(proc(helper_) / "ns/mnt") : "";
    }
    // Every process in the root's namespace is killed first, then the helper, which is reaped so
    // it is not left as a zombie.
    ~throwaway_root_t() {
        for (const pid_t id : processes()) {
            kill(id, SIGKILL);
        }
        if (helper_ > 0) {
            kill(helper_, SIGKILL);
            waitpid(helper_, nullptr, 0);
        }
    }
    throwaway_root_t(const throwaway_root_t&) = delete;
    throwaway_root_t& operator=(const throwaway_root_t&) = delete;

    bool ready() const { return ready_; }
    std::filesystem::path upper() const { return dir_ / "upper"; }

    // A shell command run as root inside; it must hold no single quote.
    command_result_t run(const std::string& command) const {
        // The command is wrapped in single quotes, hence the rule against single quotes in it.
        return ::run(enter() + "sh -c '" + command + "'");
    }
    // The program started inside as the user, with that user's login environment and no display.
    pid_t start_as(const std::string& user, const std::string& program) const {
        // setpriv switches user and group and resets the environment to the user's login
        // environment.
        const std::string command = enter() + "setpriv --reuid=" + user + " --regid=" + user +
                                    " --init-groups --reset-env " + program;
        std::vector<std::string> words;
        std::istringstream split(command);
        // The command is split on whitespace, so neither user nor program may contain spaces.
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t id = 0;
        // Returns 0 when the spawn fails.
        return posix_spawnp(&id, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? id : 0;
    }

    struct process_t {
        pid_t id;
        uid_t uid;
        std::string name;
        std::vector<std::string> arguments;
    };
    // Every process inside but the one that holds the root open.
    std::vector<process_t> process_list() const {
        std::vector<process_t> list;
        for (const pid_t id : processes()) {
            // uid starts at ~0u and keeps that value if no Uid line is read.
            process_t process{id, ~0u, read_whole(proc(id) / "comm"), {}};
            if (!process.name.empty()) {
                // The kernel ends comm with a newline.
                process.name.pop_back();
            }
            std::istringstream arguments(read_whole(proc(id) / "cmdline"));
            // cmdline separates arguments with NUL bytes.
            for (std::string argument; std::getline(arguments, argument, '\0');) {
                process.arguments.push_back(argument);
            }
            std::istringstream status(read_whole(proc(id) / "status"));
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("Uid:")) {
                    // The first number after "Uid:" is the real user id.
                    std::istringstream(line.substr(4)) >> process.uid;
                }
            }
            list.push_back(std::move(process));
        }
        return list;
    }

private:
    static std::filesystem::path proc(pid_t id) { return "/proc/" + std::to_string(id); }
    static std::string read_whole(const std::filesystem::path& file) {
        return tovik::read_whole_file(file);
    }
    std::string enter() const {
        // Joins the helper's mount namespace and takes its root and working directory, so paths
        // resolve inside the throwaway root.
        return "nsenter --target " + std::to_string(helper_) + " --mount --root --wd ";
    }
    std::vector<pid_t> processes() const {
        std::vector<pid_t> ids;
        if (namespace_.empty()) {
            return ids;
        }
        // Only numeric entries are processes; a process whose mount namespace link matches the
        // helper's belongs to the root.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // The error_code keeps a process that exits during the scan from throwing.
            std::error_code gone;
            if (name.find_first_not_of("0123456789") == std::string::npos &&
                std::filesystem::read_symlink(entry.path() / "ns/mnt", gone) == namespace_ &&
                std::stoi(name) != helper_) {
                ids.push_back(std::stoi(name));
            }
        }
        return ids;
    }

    std::filesystem::path dir_;
    pid_t helper_ = 0;
    bool ready_ = false;
    std::filesystem::path namespace_;
};

// Polls every 100 ms and fails only once the deadline has passed with the condition still false.
template <typename condition_t>
bool within(std::chrono::seconds limit, condition_t condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class package_test : public testing::Test {
protected:
    // One package for every case: building it strips the programs and asks dpkg-shlibdeps.
    static void SetUpTestSuite() {
        // Created once for the whole suite and freed in TearDownTestSuite.
        output_ = new testing_support::temp_dir_t;
        const auto built = run(std::string(PACKAGE_SCRIPT) + " --prebuilt " + BUILD_DIR +
                               " --output " + output_->path().string());
        build_output_ = new std::string(built.output);
        if (built.exit_code == 0) {
            // The package path is the first line of the script's output.
            package_ = new std::string(built.output.substr(0, built.output.find('\n')));
        }
    }
    static void TearDownTestSuite() {
        delete output_;
        delete build_output_;
        delete package_;
    }

    void SetUp() override {
        // Every case fails with the build output when the package could not be built.
        ASSERT_NE(package_, nullptr) << *build_output_;
        // Each case unpacks a fresh copy into its own install folder.
        const auto unpacked =
            run("dpkg-deb -x '" + *package_ + "' '" + install.dir.path().string() + "'");
        ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
    }

    // Stops a client that a case left running.
    ~package_test() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            e2e::client_install_t::wait_exit(pid, 30s);
        }
    }

    static std::string field(const std::string& name) {
        auto value = run("dpkg-deb -f '" + *package_ + "' " + name).output;
        // Trailing newlines are trimmed; output made only of newlines becomes empty, since npos +
        // 1 wraps to 0.
        return value.substr(0, value.find_last_not_of('\n') + 1);
    }

    static inline testing_support::temp_dir_t* output_ = nullptr;
    static inline std::string* build_output_ = nullptr;
    static inline std::string* package_ = nullptr;

    e2e::client_install_t install{e2e::client_install_t::unpacked_t{"opt/skivora"}};
    pid_t pid = 0;
};

TEST_F(package_test, is_named_and_versioned_after_the_project_and_depends_on_chromium) {
    // rfind at position 0 returning 0 means the file name starts with "skivora_<version>_".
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
        // Only the first word of each entry is kept, so a version constraint such as "libc6 (>=
        // 2.34)" is reduced to "libc6".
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
        // The executable bit must match the expectation both ways, so data files must not be
        // executable.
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
    // readelf -p dumps the named section as strings from the unpacked client binary.
    const auto sections =
        run("readelf -p .skivora_version '" + (install.home() / "skivora").string() + "'").output;
    EXPECT_NE(sections.find(stamp), std::string::npos) << sections;
}

TEST_F(package_test, unpacked_client_runs_headless_until_its_main_page_has_loaded) {
    // An empty display makes the client run headless.
    install.display = "";
    pid = install.start({"--update", "1"});
    ASSERT_GT(pid, 0);
    // The shipped main page asked the client for the machine's name and shows it.
    std::array<char, 256> host{};
    // One byte is held back, so the zero-filled buffer keeps a terminating NUL.
    ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
    EXPECT_TRUE(
        install.wait_for_log("web", "index shows computer_name=" + std::string(host.data()) + "\n"))
        << install.log("skivora") << install.log("web");
    // The stand-in player stays: version.ini names its folder.
    EXPECT_TRUE(std::filesystem::exists(install.home() / "Varnel/1.0/Varnel"));
    kill(pid, SIGTERM);
    EXPECT_EQ(e2e::client_install_t::wait_exit(pid, 30s), 0);
    // Reset so the destructor does not signal the same process again.
    pid = 0;
}

// Installed by dpkg as on a machine, a desktop user in the package's group runs it from the
// installed folder: it updates itself from the operator's server, logs, keeps what its page
// writes and dumps a crash, and nothing of it runs as root, Chromium keeping its sandbox.
TEST_F(package_test, installed_for_a_desktop_user_it_updates_logs_and_dumps_without_root) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing the package into a system root needs root";
    }
    // Files are read from upper/opt/skivora, where the overlay keeps what the installed client
    // writes.
    e2e::client_install_t machine{e2e::client_install_t::unpacked_t{"upper/opt/skivora"}};
    const throwaway_root_t root(machine.dir.path());
    ASSERT_TRUE(root.ready()) << "no overlay root could be made here";
    // The package file on the host is reached through this process's /proc root link, since paths
    // inside the throwaway root resolve against its own root.
    const std::string package = "/proc/" + std::to_string(getpid()) + "/root" + *package_;
    const auto installed =
        root.run("dpkg --install " + package + " && useradd --create-home --groups skivora kiosk");
    ASSERT_EQ(installed.exit_code, 0) << installed.output;

    // The operator's update server and page, on this machine's loopback.
    e2e::loopback_http_server_t site;
    const std::string servers = "{\"servers\":[]}\n";
    // An empty file list for update.xml, while latest.xml names servers.json with the CRC of its
    // content, so the updater has exactly one file to fetch.
    site.set("/update/pelto/clients/update.xml", {200, "text/xml", "<filelist/>"});
    site.set(
        "/update/pelto/clients/latest.xml",
        {200, "text/xml",
         testing_support::manifest_text({{"%root%\\html\\servers.json", site.url("/servers.json"),
                                          testing_support::crc_hex(servers)}})});
    site.set("/servers.json", {200, "application/json", servers});
    // The page asks the client to write kiosk/seat=7 to the ini, and its callback logs the answer
    // through write_log.
    site.set("/page.html",
             {200, "text/html",
              "<script>function wrote(answer) { window.ExcuteCpp('write_log', 'page wrote ' + "
              "answer, ''); }"
              "window.ExcuteCpp('write_ini', JSON.stringify({section: 'kiosk', key: 'seat', v: "
              "'7'}), 'wrote');</script>"});
    // printf is used with double quotes, because run() already wraps the command in single quotes.
    const auto configured = root.run(
        "printf \"[update]\\nserver=" + site.url("") +
        "\\n\" > /opt/skivora/config/update.ini && printf \"[log]\\nlevel=1\\n[config]\\nurl=" +
        site.url("/page.html") + "\\n\" > /opt/skivora/config/config.ini");
    ASSERT_EQ(configured.exit_code, 0) << configured.output;

    // Started as from the menu: it hands over to the updater, which restarts it.
    const pid_t first = root.start_as("kiosk", "/opt/skivora/skivora");
    ASSERT_GT(first, 0);
    // The first client is expected to exit with 0 once it has handed over to the updater.
    EXPECT_EQ(e2e::client_install_t::wait_exit(first, 60s), 0);
    EXPECT_TRUE(machine.wait_for_log("web", "page wrote {\"code\":0"))
        << machine.log("skivora") << machine.log("updator");
    EXPECT_EQ(tovik::read_whole_file(root.upper() / "opt/skivora/html/servers.json"), servers)
        << machine.log("updator");
    // The page's write_ini request has to land in config.ini inside the overlay.
    EXPECT_NE(tovik::read_whole_file(root.upper() / "opt/skivora/config/config.ini")
                  .find("[kiosk]\nseat=7"),
              std::string::npos);

    pid_t client = 0;
    bool chromium_seen = false;
    for (const auto& process : root.process_list()) {
        // Every process in the root is checked, Chromium's included, so none may run as root.
        EXPECT_NE(process.uid, 0u) << process.name << " runs as root";
        if (process.name == "skivora") {
            client = process.id;
            // The running client must carry --update, the argument it gets when the updater
            // restarts it.
            EXPECT_NE(std::find(process.arguments.begin(), process.arguments.end(), "--update"),
                      process.arguments.end())
                << "not the client the updater restarted";
        }
        if (process.name == "chromium") {
            chromium_seen = true;
            // The sandbox must stay on, so --no-sandbox may not be among Chromium's arguments.
            EXPECT_EQ(std::find(process.arguments.begin(), process.arguments.end(), "--no-sandbox"),
                      process.arguments.end());
        }
    }
    EXPECT_TRUE(chromium_seen);
    ASSERT_GT(client, 0);

    // SIGSEGV makes the client crash so that it writes a dump.
    kill(client, SIGSEGV);
    const auto dumps = root.upper() / "opt/skivora/Dump";
    EXPECT_TRUE(within(30s, [&] {
        std::error_code none;
        // With an error_code, a missing Dump folder yields the end iterator, so this is true only
        // once the folder exists and holds an entry.
        return std::filesystem::directory_iterator(dumps, none) !=
               std::filesystem::directory_iterator();
    }));
}

}  // namespace
