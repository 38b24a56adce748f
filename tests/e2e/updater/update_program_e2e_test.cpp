// The real update program in a temporary installation: self-update through the executor,
// the executor on its own, and a full disk on a small tmpfs in a mount namespace of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/e2e/updater/update_site.hpp"
#include "tests/updater/manifest_text.hpp"

namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;
using testing_support::crc_hex;
using testing_support::manifest_text;

// Each test gets its own temporary installation and loopback site. SetUp puts the updater binary
// there as "update" and copies the client under a unique name. It writes config/update.ini so that
// self_url and url point at the site and exe names the client. It then publishes latest.xml with
// the client's current CRC, so by default the client entry already matches.
class UpdateProgramEndToEnd : public testing::Test {
protected:
    // The installation root; the updater runs from here and writes its log folder here.
    testing_support::temp_dir_t install;
    // Serves self.xml, latest.xml and the files they list; tests replace bodies with put before
    // starting the program.
    testing_support::update_site_t site;
    // A name no real client has, so the program finds only this test's stand-in.
    const std::string client_name = testing_support::unique_client_name("update_e2e_client");

    // The client must be copied before its bytes are read, because the CRC published in latest.xml
    // is taken from that copy.
    void SetUp() override {
        fs::copy_file(UPDATE_PROGRAM, updater());
        fs::copy_file(STAND_IN_CLIENT, install.path() / client_name);
        // self_url is the manifest for the updater itself, url the manifest for the client's
        // files, and exe the program restarted after a run.
        install.write("config/update.ini", "[update]\nself_url=" + site.url("/self.xml") +
                                               "\nurl=" + site.url("/latest.xml") +
                                               "\nexe=" + client_name + "\n");
        std::string client = testing_support::read_file(install.path() / client_name);
        // Listing the client with its own CRC means an unchanged client is not downloaded; tests
        // that want a client change overwrite /latest.xml.
        site.put("/latest.xml", manifest_text({{std::string("%root%\\") + client_name,
                                                site.url("/client"), crc_hex(client)}}));
    }

    // running_updaters compares /proc exe links with this exact path, so only processes started
    // from this installation count.
    fs::path updater() const { return install.path() / "update"; }
    // Each start of the client adds a line here; the tests read it as the process id, a space,
    // then the arguments, e.g. "4242 --update 4100".
    fs::path started_file() const {
        return install.path() / (std::string(client_name) + ".started");
    }

    // Every file under log is joined in directory order, which is unspecified, so the tests only
    // look for substrings; a missing log folder makes directory_iterator throw.
    std::string log_text() const {
        std::string text;
        for (const auto& file : fs::directory_iterator(install.path() / "log")) {
            text += testing_support::read_file(file.path());
        }
        return text;
    }

    // Ids of processes running the installation's updater.
    std::vector<pid_t> running_updaters() const {
        // Scans every /proc entry, not only the numeric ones.
        std::vector<pid_t> ids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            // With the error_code overload, entries that have no readable exe link give an empty
            // path instead of throwing, so stoi is only reached for matching process folders.
            std::error_code error;
            // A matching exe link alone is not enough: an id is kept only while process_gone says
            // the process is still there.
            if (fs::read_symlink(entry.path() / "exe", error) == updater() &&
                !testing_support::process_gone(std::stoi(entry.path().filename().string()))) {
                ids.push_back(std::stoi(entry.path().filename().string()));
            }
        }
        return ids;
    }
};

// The old updater is expected to hand over to the executor, which kills it. A fresh updater then
// starts the client with its own id, so the "--update" argument tells the fresh instance from the
// killed one.
TEST_F(UpdateProgramEndToEnd, SelfUpdateGoesThroughTheExecutorToAFreshUpdater) {
    // Bytes differing from the installed updater, so its CRC in self.xml does not match and the
    // self-update path is taken.
    std::string new_updater = testing_support::new_version_of(UPDATE_PROGRAM, "updater v2");
    site.put("/update", new_updater);
    site.put("/self.xml",
             manifest_text({{"%root%\\update", site.url("/update"), crc_hex(new_updater)}}));

    // No arguments: a normal run, as a user would start it.
    pid_t old_instance = testing_support::spawn(updater(), {});
    ASSERT_GT(old_instance, 0);
    // the executor ends the old instance while it holds back its client update
    EXPECT_EQ(testing_support::wait_exit(old_instance), -SIGKILL);

    // Only one client start is expected: the fresh instance restarts the client once and the
    // killed one never does.
    auto starts = testing_support::wait_for_lines(started_file(), 1);
    ASSERT_EQ(starts.size(), 1u);
    // Drops the leading process id and its space, leaving only the arguments.
    std::string arguments = starts[0].substr(starts[0].find(' ') + 1);
    // rfind at position 0 is a prefix test: the arguments must begin with "--update ".
    ASSERT_EQ(arguments.rfind("--update ", 0), 0u) << arguments;
    // 9 is the length of "--update ", so "--update 4242" yields 4242, the id of the updater that
    // started the client.
    pid_t fresh_instance = std::stoi(arguments.substr(9));
    EXPECT_NE(fresh_instance, old_instance);
    EXPECT_TRUE(testing_support::wait_gone(fresh_instance));

    // The installed updater file now holds exactly the downloaded bytes.
    EXPECT_EQ(testing_support::read_file(updater()), new_updater);
    std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("[info] [update] start auto update params..."));
    EXPECT_THAT(log, HasSubstr("[info] run auto update executor[auto_update]"));
    // The fresh instance finds the client already matching the CRC published in SetUp.
    EXPECT_THAT(log, HasSubstr("[info] [update] no need update files"));
    EXPECT_THAT(log, testing::Not(HasSubstr("did not take over")));
    // the fresh instance swept the moved-aside old program
    EXPECT_FALSE(fs::exists(install.path() / "update.~tmp"));
}

// While the .stay file exists the client keeps running; removing it lets the client end, as the
// last lines of this test rely on.
TEST_F(UpdateProgramEndToEnd, TheRunningClientIsReplacedEndedAndRestarted) {
    fs::path client = install.path() / client_name;
    fs::path stay = install.path() / (std::string(client_name) + ".stay");
    install.write(stay.filename().string(), "");
    // "--first" makes the original start's line differ from the restart's.
    pid_t running = testing_support::spawn(client, {"--first"});
    ASSERT_GT(running, 0);
    // Waits until the client has started, so it is running when the updater replaces its file.
    ASSERT_EQ(testing_support::wait_for_lines(started_file(), 1).size(), 1u);
    std::string new_client = testing_support::new_version_of(STAND_IN_CLIENT, "client v2");
    site.put("/client", new_client);
    site.put("/latest.xml", manifest_text({{std::string("%root%\\") + client_name,
                                            site.url("/client"), crc_hex(new_client)}}));
    // An empty file list for the self manifest: no self-update, and the run goes straight to the
    // client files.
    site.put("/self.xml", "<filelist/>");

    pid_t update = testing_support::spawn(updater(), {});
    // Without a self-update the program ends on its own with 0, unlike the first test, where it is
    // killed.
    EXPECT_EQ(testing_support::wait_exit(update), 0);
    EXPECT_EQ(testing_support::wait_exit(running), -SIGKILL);
    EXPECT_EQ(testing_support::read_file(client), new_client);
    // Two lines: the "--first" start and the restart by the updater.
    auto starts = testing_support::wait_for_lines(started_file(), 2);
    ASSERT_EQ(starts.size(), 2u);
    // stoi reads only the leading process id of the restart's line.
    pid_t restarted = std::stoi(starts[1]);
    EXPECT_EQ(starts[1].substr(starts[1].find(' ') + 1), "--update " + std::to_string(update));
    // Lets the restarted client end so that wait_gone can see it go.
    fs::remove(stay);
    EXPECT_TRUE(testing_support::wait_gone(restarted));
    std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("[info] [update] replace file[" + client.string() + "]"));
    EXPECT_THAT(log, HasSubstr("[info] [update] start auto update params..."));
}

// The executor is given the id of a process that has already ended and been reaped, so there is
// nothing of this updater's to end.
TEST_F(UpdateProgramEndToEnd, AnExecutorForAnEndedProcessStartsNothing) {
    pid_t ended = testing_support::spawn("/bin/true", {});
    ASSERT_EQ(testing_support::wait_exit(ended), 0);

    pid_t executor = testing_support::spawn(updater(), {"auto_update", std::to_string(ended)});
    // It exits 1 and, as the checks below show, starts no updater, fetches nothing from the site
    // and does not start the client.
    EXPECT_EQ(testing_support::wait_exit(executor), 1);
    EXPECT_TRUE(running_updaters().empty());
    EXPECT_EQ(site.requests(), 0);
    EXPECT_FALSE(fs::exists(started_file()));
    std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("[info] run auto update executor[auto_update]"));
    EXPECT_THAT(log, HasSubstr("[error] process[" + std::to_string(ended) +
                               "] is not this updater, not ended"));
}

// The executor is pointed at a running process that is the client, not the updater, and must
// refuse to end it.
TEST_F(UpdateProgramEndToEnd, AnExecutorLeavesAnyOtherProgramRunning) {
    fs::path stay = install.path() / (std::string(client_name) + ".stay");
    install.write(stay.filename().string(), "");
    pid_t client = testing_support::spawn(install.path() / client_name, {});
    ASSERT_GT(client, 0);
    ASSERT_EQ(testing_support::wait_for_lines(started_file(), 1).size(), 1u);

    pid_t executor = testing_support::spawn(updater(), {"auto_update", std::to_string(client)});
    EXPECT_EQ(testing_support::wait_exit(executor), 1);
    // The client is still there after the executor exits.
    EXPECT_FALSE(testing_support::process_gone(client));
    EXPECT_THAT(log_text(), HasSubstr("[error] process[" + std::to_string(client) +
                                      "] is not this updater, not ended"));
    EXPECT_TRUE(running_updaters().empty());
    fs::remove(stay);
    // Exit 0 after the .stay file is removed shows the client ended by itself and was not
    // signalled.
    EXPECT_EQ(testing_support::wait_exit(client), 0);
}

// One full-disk scenario: which installation folder the small tmpfs covers, its size, and a line
// the log must contain.
struct full_disk_case_t {
    const char* name;
    const char* mounted;  // the folder of the installation that the small tmpfs covers
    // The tmpfs size= mount option, e.g. "64k".
    const char* size;
    std::string logged;
};

class UpdateProgramFullDisk : public UpdateProgramEndToEnd,
                              public testing::WithParamInterface<full_disk_case_t> {};

// The case is skipped where unshare cannot make a mount namespace, such as without the needed
// privileges.
TEST_P(UpdateProgramFullDisk, LeavesEveryInstalledFileByteIdentical) {
    if (testing_support::wait_exit(testing_support::spawn(
            "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"})) != 0) {
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    // A folder outside the installation holds the seed files and the script's results, so they are
    // not on the tmpfs and survive the namespace's end.
    testing_support::temp_dir_t outside;
    const std::vector<std::pair<std::string, std::string>> installed{
        {"a.bin", std::string(100 * 1024, 'a')}, {"b.bin", std::string(90 * 1024, 'b')}};
    std::vector<testing_support::manifest_line_t> lines;
    for (const auto& [name, content] : installed) {
        outside.write("seed/" + name, content);
        // Each replacement is 10 bytes longer and of other content, so both CRCs differ and both
        // files must be fetched: 102410 and 92170 bytes.
        std::string fresh(content.size() + 10, 'n');
        site.put("/data/" + name, fresh);
        lines.push_back({"%root%\\data\\" + name, site.url("/data/" + name), crc_hex(fresh)});
    }
    site.put("/latest.xml", manifest_text(lines));
    // Both folders must exist as mount points, since either one may be the one covered.
    fs::create_directories(install.path() / "data");
    fs::create_directories(install.path() / "UpdateTemp");

    // Everything that sees the tmpfs runs inside the namespace, checks included.
    const std::string script =
        "mount -t tmpfs -o size=$4 tmpfs \"$1/$5\" || exit 90\n"
        "cp \"$2\"/seed/* \"$1/data/\"\n"
        "\"$1/update\"; echo $? > \"$3/exit\"\n"
        "for f in \"$2\"/seed/*; do cmp -s \"$f\" \"$1/data/${f##*/}\" || echo \"${f##*/}\"; "
        "done > \"$3/changed\"\n"
        "ls -A \"$1/data\" > \"$3/listing\"\n";
    // Positional arguments: $0 is "sh", $1 the installation, $2 the seed folder, $3 the result
    // folder (the same folder here), $4 the size and $5 the covered folder. A 64k UpdateTemp
    // cannot hold even one download, while a 256k data folder holds the 190 KiB of seeds but not
    // them plus about 190 KiB of replacements.
    pid_t shell = testing_support::spawn(
        "/usr/bin/unshare",
        {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", install.path().string(),
         outside.path().string(), outside.path().string(), GetParam().size, GetParam().mounted});
    // The script ends with ls, so it exits 0 unless a step fails; a failed mount exits 90.
    ASSERT_EQ(testing_support::wait_exit(shell), 0);

    // The updater's own exit status, recorded inside the namespace.
    EXPECT_EQ(outside.read("exit"), "1\n");
    // cmp found no seed that differs from its installed copy.
    EXPECT_EQ(outside.read("changed"), "");
    // ls -A shows hidden names too, so no backup or partial file is left in data.
    EXPECT_EQ(outside.read("listing"), "a.bin\nb.bin\n");
    EXPECT_THAT(log_text(), HasSubstr(GetParam().logged));
    // the client runs again after the failed attempt
    EXPECT_EQ(testing_support::wait_for_lines(started_file(), 1).size(), 1u);
}

// The lambda turns each case's name into the test name suffix, e.g.
// Cases/UpdateProgramFullDisk.LeavesEveryInstalledFileByteIdentical/WhileStaging.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateProgramFullDisk,
                         testing::Values(full_disk_case_t{"WhileStaging", "UpdateTemp", "64k",
                                                          "error[write file error[28]]"},
                                         full_disk_case_t{"WhileReplacing", "data", "256k",
                                                          "error[No space left on device]"}),
                         [](const testing::TestParamInfo<full_disk_case_t>& info) {
                             return info.param.name;
                         });

}  // namespace
