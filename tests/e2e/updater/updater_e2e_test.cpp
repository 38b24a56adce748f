// The update run against a real HTTP server on loopback, with real files and the stand-in
// client as the program that is replaced, ended and restarted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/process_kill.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/e2e/updater/update_site.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"

namespace {

namespace fs = std::filesystem;
using logger::level_t;
using testing_support::crc_hex;
using testing_support::manifest_line_t;
using testing_support::manifest_text;

// Drives auto_updater_t inside the test process against the loopback site and a temporary
// installation. The client is a real process, so starts, kills and exe links can be checked.
class UpdaterEndToEnd : public testing::Test {
protected:
    testing_support::temp_dir_t install;
    testing_support::update_site_t site;
    // Collects the updater's log lines; the tests search them with has, texts and lines.
    testing_support::log_record_t log;
    // Every progress kind the updater reports, in order; tests check only the last one.
    std::vector<int> kinds;
    // Processes a test starts itself; TearDown waits for each so none outlives the test.
    std::vector<pid_t> children;

    void SetUp() override { fs::copy_file(STAND_IN_CLIENT, client()); }
    void TearDown() override {
        // The .stay file is removed first, so a client still held running by it can end before the
        // waits below.
        fs::remove(stay_file());
        for (pid_t child : children) {
            testing_support::wait_exit(child);
        }
    }

    // A name of its own, so that nothing looking for a running client finds the stand-in.
    const std::string client_name = testing_support::unique_client_name("updater_e2e_client");
    fs::path client() const { return install.path() / client_name; }
    fs::path stay_file() const { return install.path() / (std::string(client_name) + ".stay"); }
    fs::path started_file() const {
        return install.path() / (std::string(client_name) + ".started");
    }
    // The updater takes the client path as a wide string, converted from the UTF-8 path.
    std::wstring client_exe() const { return tovik::utf8_to_wide(client().string()); }

    // Machine defaults, except that the root is the temporary installation with a trailing "/", so
    // staging paths come out as root + "UpdateTemp/...". Any wait the updater asks for returns at
    // once.
    tovik::update_system_t system() const {
        tovik::update_system_t machine = tovik::machine_update_system();
        machine.folders.root = tovik::utf8_to_wide(install.path().string()) + L"/";
        machine.sleep = [](std::chrono::milliseconds) {};
        // Ends processes through tovik::terminate_process, with its waits also made instant; the
        // updater's 32-bit id is cast to pid_t.
        machine.terminate_process = [](std::uint32_t id) {
            return tovik::terminate_process(static_cast<pid_t>(id),
                                            [](std::chrono::milliseconds) {});
        };
        return machine;
    }

    // A fresh updater per call. The progress callback records only the kind and ignores its two
    // numbers.
    tovik::auto_updater_t updater() {
        return tovik::auto_updater_t(
            log.fn(), {}, system(),
            [this](std::uint8_t kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    }

    // Publishes the files (path below the site, content) and a manifest listing them.
    std::wstring publish(const std::vector<std::pair<std::string, std::string>>& files) {
        // Each file is served at /files/<name>. Its manifest name gets "%root%\" and backslashes,
        // e.g. "html/index.html" becomes "%root%\html\index.html". The manifest replaces any
        // earlier one at the same URL.
        std::vector<manifest_line_t> lines;
        for (const auto& [name, content] : files) {
            std::string path = "/files/" + name;
            site.put(path, content);
            std::string manifest_name = "%root%\\" + name;
            std::replace(manifest_name.begin(), manifest_name.end(), '/', '\\');
            lines.push_back({manifest_name, site.url(path), crc_hex(content)});
        }
        site.put("/update/pelto/clients/latest.xml", manifest_text(lines));
        return manifest_url();
    }
    std::wstring manifest_url() const {
        return tovik::utf8_to_wide(site.url("/update/pelto/clients/latest.xml"));
    }

    // The argument lines of every start of the stand-in client, once count of them are seen.
    std::vector<std::string> client_starts(std::size_t count) {
        // Each line's leading process id and its space are dropped, leaving the arguments.
        std::vector<std::string> starts;
        for (const std::string& line : testing_support::wait_for_lines(started_file(), count)) {
            starts.push_back(line.substr(line.find(' ') + 1));
        }
        return starts;
    }
    // The updater runs in this test process, so the client is restarted with this process's id.
    std::string restart_arguments() const { return "--update " + std::to_string(getpid()); }
};

// Every listed file already matches its CRC, so nothing is downloaded, yet the client is still
// restarted.
TEST_F(UpdaterEndToEnd, EverythingUpToDateStillRestartsTheClient) {
    install.write("html/index.html", "<html>index</html>");
    install.write("config/a.ini", "[a]");
    std::string client_bytes = testing_support::read_file(client());
    // hexadecimal attributes in either case, with or without "0x"
    std::vector<manifest_line_t> lines{
        {std::string("%root%\\") + client_name, site.url("/c"), crc_hex(client_bytes)},
        {"%root%\\html\\index.html", site.url("/i"), "0x" + crc_hex("<html>index</html>")},
        {"%root%\\config\\a.ini", site.url("/a"), crc_hex("[a]")}};
    // Lowercases the third CRC, so both letter cases of hexadecimal are exercised.
    for (char& c : lines[2].crc) {
        c = static_cast<char>(std::tolower(c));
    }
    site.put("/update/pelto/clients/latest.xml", manifest_text(lines));

    // false here means nothing was updated; 0 as the process id means there is no running client
    // to end.
    EXPECT_FALSE(updater().run_client_update(L"", manifest_url(), 0, client_exe()));
    EXPECT_THAT(client_starts(1), testing::ElementsAre(restart_arguments()));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::finished);
    EXPECT_TRUE(log.has(level_t::info, "[update] no need update files"));
    // One request, the manifest: no file was fetched.
    EXPECT_EQ(site.requests(), 1);
}

// Includes a 3 MiB file and a folder, Varnel, that does not exist yet in the installation.
TEST_F(UpdaterEndToEnd, UpdatesFilesOverHttpAndRestartsTheClient) {
    install.write("html/index.html", "old page");
    auto manifest = publish({{"html/index.html", "new page"},
                             {"Varnel/Varnel.cfg", std::string(3 * 1024 * 1024, 'v')}});
    EXPECT_TRUE(updater().run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_EQ(install.read("html/index.html"), "new page");
    EXPECT_EQ(install.read("Varnel/Varnel.cfg"), std::string(3 * 1024 * 1024, 'v'));
    EXPECT_THAT(client_starts(1), testing::ElementsAre(restart_arguments()));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::finished);
    // Staging is removed after a successful run.
    EXPECT_FALSE(fs::exists(install.path() / "UpdateTemp"));
}

TEST_F(UpdaterEndToEnd, AnUnreachableManifestFailsButRestartsTheClient) {
    // nothing is published: the manifest answers 404
    EXPECT_FALSE(updater().run_client_update(L"", manifest_url(), 0, client_exe()));
    // Even with the manifest missing, the client is restarted and the last progress kind is
    // failed.
    EXPECT_TRUE(log.has(level_t::error, "[update] win http error[404 Not Found]"));
    EXPECT_THAT(client_starts(1), testing::ElementsAre(restart_arguments()));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::failed);
}

// Bodies: an empty one, cut-off HTML, and binary bytes that are not XML.
TEST_F(UpdaterEndToEnd, EmptyOrNonXmlManifestsListNothingAndLogNothing) {
    for (const char* body : {"", "<html><body>gateway error", "\x1f\x8b\x08 binary"}) {
        site.put("/update/pelto/clients/latest.xml", body);
        auto run = updater();
        // Cleared after the updater is built, so only get_file_list's own lines count.
        log.lines.clear();
        EXPECT_TRUE(run.get_file_list(L"", manifest_url()).empty());
        EXPECT_TRUE(log.lines.empty()) << body;
    }
}

// The process id in the names keeps them from clashing with real files in the platform folders. A
// CRC of "0" is enough, since only the file list is read.
TEST_F(UpdaterEndToEnd, PlaceholdersMapToThePlatformFolders) {
    tovik::install_folders_t machine = tovik::machine_install_folders();
    std::string unique = "skivora-e2e-" + std::to_string(getpid());
    site.put("/update/pelto/clients/latest.xml",
             manifest_text({{"%system%\\" + unique + ".so", site.url("/s"), "0"},
                            {"%program%\\" + unique + "\\tool", site.url("/p"), "0"}}));
    auto entries = updater().get_file_list(L"", manifest_url());
    ASSERT_EQ(entries.size(), 2u);
    std::wstring wide = tovik::utf8_to_wide(unique);
    std::wstring staging = tovik::utf8_to_wide(install.path().string()) + L"/UpdateTemp/";
    EXPECT_EQ(entries[0].local_path, machine.system + wide + L".so");
    EXPECT_EQ(entries[0].temp_path, staging + wide + L".so");
    // "%program%\skivora-e2e-<pid>\tool" maps to machine.program plus "skivora-e2e-<pid>/tool",
    // and its staging copy keeps the same relative path under UpdateTemp.
    EXPECT_EQ(entries[1].local_path, machine.program + wide + L"/tool");
    EXPECT_EQ(entries[1].temp_path, staging + wide + L"/tool");
}

// The steps run one by one while the client is running, so the moved-aside file can be seen before
// the second run ends the client.
TEST_F(UpdaterEndToEnd, ARunningClientIsMovedAsideReplacedEndedAndRestarted) {
    install.write(stay_file().filename().string(), "");
    pid_t running = testing_support::spawn(client(), {"--first"});
    ASSERT_GT(running, 0);
    children.push_back(running);
    ASSERT_EQ(client_starts(1).size(), 1u);
    std::string new_client = testing_support::new_version_of(STAND_IN_CLIENT, "client v2");
    auto manifest = publish({{client_name, new_client}});

    auto run = updater();
    auto entries = run.get_file_list(L"", manifest);
    ASSERT_TRUE(run.download_files(entries));
    ASSERT_TRUE(run.replace_files(entries));
    // the running program keeps its file under the backup name
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running) + "/exe"),
              install.path() / (std::string(client_name) + ".~tmp"));
    EXPECT_EQ(testing_support::read_file(client()), new_client);

    // With .stay gone, the client can end once it is killed, and so can its restart.
    fs::remove(stay_file());
    // false because the client file already matches; the given id is still ended and the client
    // restarted.
    EXPECT_FALSE(updater().run_client_update(L"", manifest, static_cast<std::uint32_t>(running),
                                             client_exe()));
    EXPECT_TRUE(testing_support::wait_gone(running));
    EXPECT_THAT(client_starts(2), testing::ElementsAre("--first", restart_arguments()));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::finished);
    // the clean-up sweep took the backup
    EXPECT_FALSE(fs::exists(install.path() / (std::string(client_name) + ".~tmp")));
}

// arrange changes the site or the installation after publishing and before the run; logged is a
// substring any log line may contain.
struct fault_case_t {
    const char* name;
    std::function<void(testing_support::update_site_t&, testing_support::temp_dir_t&)> arrange;
    std::string logged;  // a line of the failure
};

class UpdaterFaults : public UpdaterEndToEnd, public testing::WithParamInterface<fault_case_t> {};

// Three files are installed and four published, one of them new. After any fault, the three must
// keep their old bytes and the new one must not appear.
TEST_P(UpdaterFaults, LeaveEveryInstalledFileByteIdentical) {
    const std::vector<std::pair<std::string, std::string>> installed{
        {"skivora.dat", std::string(200 * 1024, 'a')},
        {"html/index.html", "<html>old</html>"},
        {"Varnel/Varnel.cfg", "old player settings"}};
    for (const auto& [name, content] : installed) {
        install.write(name, content);
    }
    auto manifest = publish({{"skivora.dat", std::string(300 * 1024, 'b')},
                             {"html/index.html", "<html>new</html>"},
                             {"html/added.js", "new script"},
                             {"Varnel/Varnel.cfg", "new player settings"}});
    // Runs after publish, so a changed body no longer matches the CRC already in the manifest.
    GetParam().arrange(site, install);

    EXPECT_FALSE(updater().run_client_update(L"", manifest, 0, client_exe()));
    for (const auto& [name, content] : installed) {
        EXPECT_EQ(install.read(name), content) << name;
    }
    EXPECT_FALSE(fs::exists(install.path() / "html/added.js"));
    EXPECT_FALSE(fs::exists(install.path() / "UpdateTemp"));
    // True if any log line contains the expected substring.
    bool logged = false;
    for (const auto& line : log.texts()) {
        logged |= line.find(GetParam().logged) != std::string::npos;
    }
    EXPECT_TRUE(logged) << GetParam().logged;
    EXPECT_THAT(client_starts(1), testing::ElementsAre(restart_arguments()));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::failed);
}

// die_after(3) answers the first three requests (the manifest and two files) and closes every
// later connection. cut_short serves half of added.js's body. The CRC case swaps a body after its
// CRC was published. The last case puts a folder where Varnel.cfg's backup must go.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFaults,
    testing::Values(fault_case_t{"ServerDiesMidRun", [](auto& site, auto&) { site.die_after(3); },
                                 "download file error, cleanup"},
                    fault_case_t{"BodyCutShort",
                                 [](auto& site, auto&) { site.cut_short("/files/html/added.js"); },
                                 "download file error, cleanup"},
                    fault_case_t{
                        "CrcMismatch",
                        [](auto& site, auto&) { site.put("/files/Varnel/Varnel.cfg", "tampered"); },
                        "error[crc not equal]"},
                    fault_case_t{"ReplacementFailsHalfWay",
                                 [](auto&, auto& install) {
                                     // the last file's backup name is taken by a folder that cannot
                                     // go
                                     install.write("Varnel/Varnel.cfg.~tmp/keep", "x");
                                 },
                                 "replace file[%root%\\Varnel\\Varnel.cfg] error["}),
    [](const testing::TestParamInfo<fault_case_t>& info) { return info.param.name; });

}  // namespace
