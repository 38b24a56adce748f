/*
 * Exercises auto_updater_t against a recorded update system rooted in a temporary install folder.
 * publish serves a manifest built from rows, plus each row's content at its URL. make builds an
 * updater whose progress lands in reports as (kind, done, total), and machine collects what was
 * fetched, started, terminated and slept. The tests follow a run's order: list against local
 * files, download into UpdateTemp with CRC checks, replace behind ~tmp backups, then restart the
 * client. For each path they check the files left behind and the log and report sequence.
 */
#include "updater/auto_updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"

namespace {

namespace fs = std::filesystem;
using logger::level_t;
using testing::ElementsAre;
using testing_support::manifest_row_t;
using report_t = std::tuple<int, std::uint32_t, std::uint32_t>;

class AutoUpdater : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    std::shared_ptr<testing_support::machine_record_t> machine =
        std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    std::vector<report_t> reports;

    static std::wstring url(const std::string& path) {
        return L"http://updates.test/" + tovik::utf8_to_wide(path);
    }

    // Each call builds a new updater over the same machine record and folder, so the constructor's
    // sweep of backups runs again each time.
    tovik::auto_updater_t make(std::set<std::wstring> watched = {}) {
        return tovik::auto_updater_t(
            log.fn(), std::move(watched), testing_support::fake_update_system(machine, dir.path()),
            [this](std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
                reports.emplace_back(kind, done, total);
            });
    }

    // Serves the manifest and every row's content; returns the manifest's URL.
    std::wstring publish(const std::vector<manifest_row_t>& rows) {
        for (const auto& row : rows) {
            machine->bodies[tovik::utf8_to_wide(row.url)] = row.content;
        }
        // The manifest itself is always served at latest.xml, after the row bodies.
        machine->bodies[url("latest.xml")] = testing_support::manifest_xml(rows);
        return url("latest.xml");
    }

    std::wstring client_exe() const {
        return tovik::utf8_to_wide((dir.path() / "skivora").string());
    }

    // Every updater log line carries the "[update] " prefix, so tests pass only the text after it.
    bool logged(level_t level, const std::string& text) const {
        return log.has(level, "[update] " + text);
    }
};

// Only names ending in the exact lower-case ~tmp suffix are removed, sub-folders included; c.~TMP
// and d.tmp stay, and the sweep logs one info line.
TEST_F(AutoUpdater, ConstructionSweepsTheBackupsOfEarlierRuns) {
    dir.write("a.~tmp", "x");
    dir.write("html/js/b.~tmp", "x");
    dir.write("c.~TMP", "x");
    dir.write("d.tmp", "x");
    auto updater = make();
    EXPECT_FALSE(fs::exists(dir.path() / "a.~tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "html/js/b.~tmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "c.~TMP"));
    EXPECT_TRUE(fs::exists(dir.path() / "d.tmp"));
    EXPECT_THAT(log.lines, ElementsAre(std::pair(level_t::info,
                                                 std::string("[update] remove all tmp files..."))));
}

// Only the changed file and the missing file are listed, in manifest order; same.dll matches and
// is left out.
TEST_F(AutoUpdater, ListsMissingAndChangedFilesOnly) {
    dir.write("same.dll", "same");
    dir.write("changed.dll", "old");
    auto manifest = publish({{"%root%\\same.dll", "http://h/same", "same"},
                             {"%root%\\changed.dll", "http://h/changed", "new"},
                             {"%root%\\sub\\missing.dll", "http://h/missing", "fresh"}});
    auto updater = make();
    auto entries = updater.get_file_list(L"", manifest);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, L"%root%\\changed.dll");
    // %root% maps to the updater's folder, and each entry is staged under UpdateTemp with the same
    // relative path.
    EXPECT_EQ(entries[0].local_path, tovik::utf8_to_wide((dir.path() / "changed.dll").string()));
    EXPECT_EQ(entries[0].temp_path,
              tovik::utf8_to_wide((dir.path() / "UpdateTemp/changed.dll").string()));
    EXPECT_EQ(entries[0].url, L"http://h/changed");
    EXPECT_EQ(entries[0].crc, tovik::crc32_of("new"));
    EXPECT_EQ(entries[0].time, 0x5f00aa11u);
    EXPECT_EQ(entries[0].ver, L"1.0");
    EXPECT_FALSE(entries[0].del);
    EXPECT_EQ(entries[1].name, L"%root%\\sub\\missing.dll");
    // Two listed entries give 9 total steps, and listing reports kind 0 with done going from 0 to
    // 3.
    EXPECT_EQ(updater.total_steps(), 9u);
    EXPECT_FALSE(updater.nothing_to_update());
    EXPECT_THAT(reports, ElementsAre(report_t{0, 0, 9}, report_t{0, 1, 9}, report_t{0, 2, 9},
                                     report_t{0, 3, 9}));
    // only the manifest was fetched
    EXPECT_THAT(machine->fetched, ElementsAre(manifest));
}

// Both an all-matching manifest and an empty filelist give nothing to update; the empty one also
// leaves total_steps at 0.
TEST_F(AutoUpdater, NothingToUpdateWhenEveryFileMatches) {
    dir.write("a", "A");
    auto updater = make();
    EXPECT_TRUE(updater.get_file_list(L"", publish({{"%root%\\a", "http://h/a", "A"}})).empty());
    EXPECT_TRUE(updater.nothing_to_update());

    auto empty = make();
    machine->bodies[url("empty.xml")] = "<filelist/>";
    EXPECT_TRUE(empty.get_file_list(L"", url("empty.xml")).empty());
    EXPECT_TRUE(empty.nothing_to_update());
    EXPECT_EQ(empty.total_steps(), 0u);
}

// A body that is not XML gives an empty list too, but logs nothing and leaves nothing_to_update
// false, so an empty result alone does not mean up to date. The log is cleared after make so that
// the sweep's line does not count.
TEST_F(AutoUpdater, BodiesThatAreNoXmlGiveAnEmptyListAndNoLogLine) {
    for (const char* body : {"", "<html>502 Bad Gateway", "\x89PNG\r\n"}) {
        machine->bodies[url("m.xml")] = body;
        auto updater = make();
        log.lines.clear();
        EXPECT_TRUE(updater.get_file_list(L"", url("m.xml")).empty()) << body;
        EXPECT_TRUE(log.lines.empty()) << body;
        EXPECT_FALSE(updater.nothing_to_update());
    }
}

struct bad_attribute_case_t {
    std::string attributes;
    std::string message;
};

class AutoUpdaterBadNumbers : public AutoUpdater,
                              public testing::WithParamInterface<bad_attribute_case_t> {};

// One bad number on the second file discards the valid first file as well, and the error is logged
// with the conversion's message.
TEST_P(AutoUpdaterBadNumbers, EndTheWholeList) {
    machine->bodies[url("m.xml")] =
        "<filelist><file name=\"%root%\\a\" url=\"http://h/a\"/>"
        "<file name=\"%root%\\b\" url=\"http://h/b\" " +
        GetParam().attributes + "/></filelist>";
    auto updater = make();
    EXPECT_TRUE(updater.get_file_list(L"", url("m.xml")).empty());
    EXPECT_TRUE(logged(level_t::error, "win http error[" + GetParam().message + "]"));
    EXPECT_FALSE(updater.nothing_to_update());
}

// 1FFFFFFFF needs 33 bits and is reported as out of range; the other three values are not numbers
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoUpdaterBadNumbers,
    testing::Values(bad_attribute_case_t{"crc=\"zz\"", "invalid stoul argument"},
                    bad_attribute_case_t{"time=\" \"", "invalid stoul argument"},
                    bad_attribute_case_t{"del=\"no\"", "invalid stoul argument"},
                    bad_attribute_case_t{"crc=\"1FFFFFFFF\"", "stoul argument out of range"}));

TEST_F(AutoUpdater, AnUnreachableManifestIsLoggedAndListsNothing) {
    auto updater = make();
    EXPECT_TRUE(updater.get_file_list(L"", url("gone.xml")).empty());
    // The fetch's 404 status text becomes the logged error.
    EXPECT_TRUE(logged(level_t::error, "win http error[404 Not Found]"));
    // the three attempts belong to the fetch itself
    EXPECT_EQ(machine->fetched.size(), 1u);
}

TEST_F(AutoUpdater, ClientRunWithEverythingUpToDateStillRestartsTheClient) {
    dir.write("a", "A");
    auto manifest = publish({{"%root%\\a", "http://h/a", "A"}});
    auto updater = make();
    // Even with nothing to update, a client run returns false. It still terminates process 321,
    // waits 1000 ms and restarts the client with --update 4242.
    EXPECT_FALSE(updater.run_client_update(L"", manifest, 321, client_exe()));
    EXPECT_THAT(machine->terminated, ElementsAre(321u));
    EXPECT_EQ(machine->slept, std::chrono::milliseconds(1000));
    EXPECT_THAT(machine->started,
                ElementsAre(std::pair(client_exe(), std::wstring(L"--update 4242"))));
    // The final report is kind 3 with 3 of 3 steps.
    EXPECT_EQ(reports.back(), (report_t{3, 3, 3}));
    EXPECT_THAT(log.texts(),
                ElementsAre("[update] remove all tmp files...",
                            "[update] start auto update...[url=http://updates.test/latest.xml]",
                            "[update] get file list...", "[update] no need update files",
                            "[update] delete tmp files...", "[update] over"));
}

TEST_F(AutoUpdater, ClientRunReplacesChangedFilesAndReportsEveryStep) {
    dir.write("same", "same");
    auto installed = dir.write("bin/tool", "old tool");
    fs::permissions(installed, fs::perms(0750));
    auto manifest = publish({{"%root%\\same", "http://h/same", "same"},
                             {"%root%\\bin\\tool", "http://h/tool", "new tool"},
                             {"%root%\\new\\data.bin", "http://h/data", "data"}});
    auto updater = make();
    EXPECT_TRUE(updater.run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_EQ(dir.read("bin/tool"), "new tool");
    EXPECT_EQ(dir.read("new/data.bin"), "data");
    // The replaced tool keeps its 0750 mode, while the new data file gets 0644.
    EXPECT_EQ(static_cast<int>(fs::status(installed).permissions()) & 0777, 0750);
    EXPECT_EQ(static_cast<int>(fs::status(dir.path() / "new/data.bin").permissions()) & 0777, 0644);
    // staging and backups are gone
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp"));
    EXPECT_FALSE(fs::exists(dir.path() / "bin/tool.~tmp"));
    // Process id 0 means nothing is terminated and no wait happens, yet the client is still
    // started once.
    EXPECT_TRUE(machine->terminated.empty());
    EXPECT_EQ(machine->sleeps, 0);
    EXPECT_EQ(machine->started.size(), 1u);
    // Downloading reports kind 1 at steps 4 and 5, replacing kind 2 at 7 and 8, and the end kind 3
    // at 9; step 6 is never reported.
    EXPECT_THAT(reports, ElementsAre(report_t{0, 0, 9}, report_t{0, 1, 9}, report_t{0, 2, 9},
                                     report_t{0, 3, 9}, report_t{1, 4, 9}, report_t{1, 5, 9},
                                     report_t{2, 7, 9}, report_t{2, 8, 9}, report_t{3, 9, 9}));
    std::string tool = (dir.path() / "bin/tool").string();
    std::string data = (dir.path() / "new/data.bin").string();
    EXPECT_THAT(
        log.texts(),
        ElementsAre("[update] remove all tmp files...",
                    "[update] start auto update...[url=http://updates.test/latest.xml]",
                    "[update] get file list...", "[update] need update file[%root%\\bin\\tool]",
                    "[update] need update file[%root%\\new\\data.bin]",
                    "[update] download files...", "[update] download file[http://h/tool]",
                    "[update] download file[http://h/data]", "[update] replace files...",
                    "[update] replace file[" + tool + "]", "[update] replace file[" + data + "]",
                    "[update] start auto update params...", "[update] delete tmp files...",
                    "[update] over"));
    // A successful run logs nothing above info level.
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.first, level_t::info) << line.second;
    }
}

// New files whose content starts with a #! line or the ELF magic bytes are made 0755, unlike the
// 0644 given to plain data.
TEST_F(AutoUpdater, AProgramTheManifestAddsCanBeRun) {
    auto manifest = publish({{"%root%\\tools\\helper", "http://h/helper", "#!/bin/sh\ntrue\n"},
                             {"%root%\\lib.so", "http://h/lib",
                              std::string("\x7f"
                                          "ELF\2\1",
                                          6)}});
    auto updater = make();
    EXPECT_TRUE(updater.run_client_update(L"", manifest, 0, client_exe()));
    for (const char* file : {"tools/helper", "lib.so"}) {
        EXPECT_EQ(static_cast<int>(fs::status(dir.path() / file).permissions()) & 0777, 0755)
            << file;
    }
}

// An unreachable manifest still terminates process 99 and restarts the client. The only progress
// report is kind 5 with 0 of 0, and the run logs "no need update files" at info level.
TEST_F(AutoUpdater, AnUnreachableManifestFailsTheRunButRestartsTheClient) {
    auto updater = make();
    EXPECT_FALSE(updater.run_client_update(L"", url("gone.xml"), 99, client_exe()));
    EXPECT_FALSE(updater.nothing_to_update());
    EXPECT_THAT(machine->terminated, ElementsAre(99u));
    EXPECT_EQ(machine->started.size(), 1u);
    EXPECT_THAT(reports, ElementsAre(report_t{5, 0, 0}));
    EXPECT_TRUE(logged(level_t::info, "no need update files"));
}

TEST_F(AutoUpdater, ACrcMismatchStagesAndReplacesNothing) {
    dir.write("a", "old a");
    dir.write("b", "old b");
    auto rows = std::vector<manifest_row_t>{{"%root%\\a", "http://h/a", "new a"},
                                            {"%root%\\b", "http://h/b", "new b"}};
    auto manifest = publish(rows);
    // b's body no longer matches the CRC the manifest gives for it.
    machine->bodies[L"http://h/b"] = "corrupted b";
    auto updater = make();
    EXPECT_FALSE(updater.run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_TRUE(logged(level_t::error, "download file[http://h/b] error[crc not equal]"));
    EXPECT_TRUE(logged(level_t::error, "download file error, cleanup"));
    EXPECT_FALSE(logged(level_t::info, "replace files..."));
    EXPECT_EQ(dir.read("a"), "old a");
    EXPECT_EQ(dir.read("b"), "old b");
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp"));
    EXPECT_EQ(machine->started.size(), 1u);
    // The run logs the mismatch and removes UpdateTemp without replacing anything. It still
    // restarts the client and ends on kind 5 at step 4 of 6.
    EXPECT_EQ(reports.back(), (report_t{5, 4, 6}));
}

TEST_F(AutoUpdater, AFailedDownloadStopsFurtherDownloads) {
    auto manifest = publish({{"%root%\\a", "http://h/a", "a"},
                             {"%root%\\b", "http://h/b", "b"},
                             {"%root%\\c", "http://h/c", "c"},
                             {"%root%\\d", "http://h/d", "d"}});
    // Erasing b's body makes its fetch return 404, so downloads stop there and c and d are never
    // fetched.
    machine->bodies.erase(L"http://h/b");
    auto updater = make();
    EXPECT_FALSE(updater.download_files(updater.get_file_list(L"", manifest)));
    EXPECT_TRUE(logged(level_t::error, "download file[http://h/b] error[404 Not Found]"));
    EXPECT_FALSE(logged(level_t::info, "download file[http://h/c]"));
    EXPECT_THAT(machine->fetched, ElementsAre(manifest, L"http://h/a", L"http://h/b"));
    // what was staged before the failure is removed, and nothing after it was staged
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp/a"));
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp/c"));
}

// A leftover staged file does not count as downloaded: download_files fetches the file and
// overwrites it.
TEST_F(AutoUpdater, AStaleStagedFileIsReplacedByTheDownload) {
    dir.write("UpdateTemp/a", "stale half download");
    auto updater = make();
    auto entries = updater.get_file_list(L"", publish({{"%root%\\a", "http://h/a", "fresh"}}));
    EXPECT_TRUE(updater.download_files(entries));
    EXPECT_EQ(dir.read("UpdateTemp/a"), "fresh");
}

// The third file's folder is an existing plain file, so its replacement fails after first.dll was
// replaced and added/new.dll created. Both are rolled back, and first.dll's backup is removed.
TEST_F(AutoUpdater, AReplacementFailingHalfWayLeavesEveryInstalledFileAsItWas) {
    dir.write("first.dll", "first installed");
    dir.write("blocker", "a file where the manifest expects a folder");
    auto manifest = publish({{"%root%\\first.dll", "http://h/first", "first new"},
                             {"%root%\\added\\new.dll", "http://h/new", "brand new"},
                             {"%root%\\blocker\\third.dll", "http://h/third", "third new"}});
    auto updater = make();
    EXPECT_FALSE(updater.run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_EQ(dir.read("first.dll"), "first installed");
    EXPECT_EQ(dir.read("blocker"), "a file where the manifest expects a folder");
    EXPECT_FALSE(fs::exists(dir.path() / "added/new.dll"));
    EXPECT_FALSE(fs::exists(dir.path() / "first.dll.~tmp"));
    bool logged_failure = false;
    for (const auto& [level, text] : log.lines) {
        logged_failure |=
            level == level_t::error &&
            text.rfind("[update] replace file[%root%\\blocker\\third.dll] error[", 0) == 0;
    }
    EXPECT_TRUE(logged_failure);
    EXPECT_EQ(machine->started.size(), 1u);
    EXPECT_EQ(std::get<0>(reports.back()), 5);
}

TEST_F(AutoUpdater, BackupsOutsideTheUpdatersDirectoryGoOnceEverythingIsReplaced) {
    testing_support::temp_dir_t elsewhere;
    dir.write("a.dll", "old a");
    elsewhere.write("libx.so", "old lib");
    auto manifest = publish({{"%root%\\a.dll", "http://h/a", "new a"},
                             {"%system%\\libx.so", "http://h/lib", "new lib"}});
    auto system = testing_support::fake_update_system(machine, dir.path());
    // Points %system% at a second folder, so one replacement lands outside the updater's
    // directory.
    system.folders.system = tovik::utf8_to_wide(elsewhere.path().string()) + L"/";
    tovik::auto_updater_t updater(log.fn(), {}, system);
    auto entries = updater.get_file_list(L"", manifest);
    ASSERT_TRUE(updater.download_files(entries));
    // replace_files runs alone here, with no run-level clean-up afterwards. Its backup outside dir
    // is already gone, while a.dll.~tmp below dir remains.
    ASSERT_TRUE(updater.replace_files(entries));
    EXPECT_EQ(elsewhere.read("libx.so"), "new lib");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "libx.so.~tmp"));
    // below the updater's directory the clean-up sweep takes the backups
    EXPECT_EQ(dir.read("a.dll"), "new a");
    EXPECT_EQ(dir.read("a.dll.~tmp"), "old a");
}

TEST_F(AutoUpdater, AClientRunWithoutExecutableRestartsNothing) {
    auto updater = make();
    // An empty executable path fails before anything is fetched, terminated or started. It logs an
    // error and ends on a kind 5 report.
    EXPECT_FALSE(updater.run_client_update(L"", url("latest.xml"), 5, L""));
    EXPECT_TRUE(logged(level_t::error, "moudle name is err"));
    EXPECT_TRUE(machine->fetched.empty());
    EXPECT_TRUE(machine->started.empty());
    EXPECT_TRUE(machine->terminated.empty());
    EXPECT_EQ(std::get<0>(reports.back()), 5);
}

// failing_starts counts start attempts that will fail. With 2, the third attempt starts the
// client; with 3, all three fail, none is started and the counter ends at 0.
TEST_F(AutoUpdater, StartingTheClientIsTriedThreeTimes) {
    dir.write("a", "A");
    auto manifest = publish({{"%root%\\a", "http://h/a", "A"}});
    machine->failing_starts = 2;
    make().run_client_update(L"", manifest, 0, client_exe());
    EXPECT_EQ(machine->started.size(), 1u);
    machine->failing_starts = 3;
    machine->started.clear();
    make().run_client_update(L"", manifest, 0, client_exe());
    EXPECT_TRUE(machine->started.empty());
    EXPECT_EQ(machine->failing_starts, 0);
}

TEST_F(AutoUpdater, SelfUpdateOfAWatchedFileStartsTheExecutor) {
    dir.write("update", "old updater");
    auto manifest = publish({{"%root%\\update", "http://h/update", "new updater"}});
    // The watched name matches the file called update. After replacing it, the updater starts its
    // own new file with auto_update 4242 and removes UpdateTemp.
    auto updater = make({L"update"});
    EXPECT_TRUE(updater.run_self_update(L"", manifest));
    EXPECT_EQ(dir.read("update"), "new updater");
    std::wstring own = tovik::utf8_to_wide((dir.path() / "update").string());
    EXPECT_THAT(machine->started, ElementsAre(std::pair(own, std::wstring(L"auto_update 4242"))));
    EXPECT_TRUE(logged(level_t::info, "start auto update params..."));
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp"));
}

TEST_F(AutoUpdater, SelfUpdateWithoutAWatchedFileRestartsNothing) {
    auto manifest = publish({{"%root%\\update.dat", "http://h/dat", "data"}});
    // The watched name must match exactly: update.dat is installed, but the run returns false and
    // starts nothing.
    EXPECT_FALSE(make({L"update"}).run_self_update(L"", manifest));
    EXPECT_EQ(dir.read("update.dat"), "data");
    EXPECT_TRUE(machine->started.empty());

    dir.write("update", "current");
    auto current = publish({{"%root%\\update", "http://h/update", "current"}});
    // An up-to-date watched file also returns false and starts nothing.
    EXPECT_FALSE(make({L"update"}).run_self_update(L"", current));
    EXPECT_TRUE(machine->started.empty());
}

// A folder of the installation that is a symbolic link to elsewhere: the list is refused and
// nothing is written outside the installation, neither staged nor installed.
struct linked_folder_case_t {
    // Becomes the suffix of each instantiated test's name.
    const char* label;
    const char* link;  // the folder below the installation that points elsewhere
    const char* name;  // the manifest's name of the file
};

class LinkedFolders : public AutoUpdater,
                      public testing::WithParamInterface<linked_folder_case_t> {};

TEST_P(LinkedFolders, NeverCarryAWriteOutsideTheInstallation) {
    testing_support::temp_dir_t elsewhere;
    elsewhere.write("passwd", "outside");
    fs::create_directory_symlink(elsewhere.path(), dir.path() / GetParam().link);
    auto manifest = publish({{GetParam().name, "http://h/passwd", "written by the manifest"}});
    auto updater = make();
    EXPECT_FALSE(updater.run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_EQ(elsewhere.read("passwd"), "outside");
    // The link target held one file before the run and must hold only that one after it, so
    // neither staging nor installing wrote there.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(logged(level_t::error, std::string("refuse file[") + GetParam().name +
                                           "], its path leaves its folder"));
}

// In the Staged case the link is UpdateTemp itself, so only the staging write could leave the
// installation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedFolders,
    testing::Values(linked_folder_case_t{"Installed", "html", "%root%\\html\\passwd"},
                    linked_folder_case_t{"Deeper", "html", "%root%\\html\\sub\\passwd"},
                    linked_folder_case_t{"Staged", "UpdateTemp", "%root%\\passwd"}),
    [](const testing::TestParamInfo<linked_folder_case_t>& info) { return info.param.label; });

// A link whose target lies inside the installation is accepted, and the write lands in the target
// folder.
TEST_F(AutoUpdater, AFolderLinkedInsideTheInstallationIsFollowed) {
    fs::create_directories(dir.path() / "data/v2");
    fs::create_directory_symlink(dir.path() / "data/v2", dir.path() / "current");
    auto manifest = publish({{"%root%\\current\\a.dat", "http://h/a", "new a"}});
    auto updater = make();
    EXPECT_TRUE(updater.run_client_update(L"", manifest, 0, client_exe()));
    EXPECT_EQ(dir.read("data/v2/a.dat"), "new a");
}

}  // namespace
