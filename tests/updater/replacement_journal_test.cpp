/*
 * Tests replacement_journal_t and the startup sweep of tmp files. begin records the paths a
 * replacement will touch in update.journal in the installation folder, set_aside moves each
 * installed file to a .~tmp backup beside it, and then either restore puts the old files back or
 * commit keeps the new ones. sweep_tmp_files takes up a journal that a killed run left behind,
 * rolls it back or finishes it and removes backups, but keeps everything while another process
 * holds the installation lock or when the journal's header or permissions mean someone else could
 * have written it. Each test works in its own temporary folder, with a second folder for files
 * outside the installation.
 */
#include "foundation/replacement_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <system_error>

#include "foundation/tmp_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class ReplacementJournal : public testing::Test {
protected:
    // One temporary folder per test serves as the installation folder.
    testing_support::temp_dir_t dir;

    fs::path at(const std::string& relative) const { return dir.path() / relative; }

    // Every regular file below the folder with its content, the journal's own left out.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) {
                // Keys are paths relative to the folder, so the expected maps use names such as
                // bin/tool.
                found[fs::relative(entry.path(), dir.path()).string()] =
                    dir.read(fs::relative(entry.path(), dir.path()).string());
            }
        }
        return found;
    }
};

TEST_F(ReplacementJournal, SetsInstalledFilesAsideAndPutsThemBack) {
    auto installed = dir.write("bin/tool", "old tool");
    fs::permissions(installed, fs::perms(0700));
    auto fresh = at("bin/new.dat");

    tovik::replacement_journal_t journal(dir.path());
    journal.begin({installed, fresh});
    // set_aside returns the mode the file had, 0700 here, and the given default 0644 for a path
    // with no installed file yet; the installed file is renamed to its own name plus .~tmp.
    EXPECT_EQ(journal.set_aside(installed, 0644), mode_t{0700});
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(dir.read("bin/tool.~tmp"), "old tool");
    EXPECT_EQ(journal.set_aside(fresh, 0644), mode_t{0644});
    dir.write("bin/tool", "new tool");
    dir.write("bin/new.dat", "new data");

    // restore returns the paths it could not put back, none here; afterwards the added bin/new.dat
    // is gone, bin/tool holds its old content again, and neither a backup nor a journal is left in
    // the listing.
    EXPECT_TRUE(journal.restore().empty());
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"bin/tool", "old tool"}}));
}

TEST_F(ReplacementJournal, APathListedTwiceKeepsItsFirstBackup) {
    auto installed = dir.write("a.dll", "original");
    tovik::replacement_journal_t journal(dir.path());
    journal.begin({installed, installed});
    journal.set_aside(installed, 0644);
    dir.write("a.dll", "first copy");
    // The second set_aside of the same path must not overwrite the backup the first one took, or
    // the original content would be lost.
    journal.set_aside(installed, 0644);
    dir.write("a.dll", "second copy");
    EXPECT_TRUE(journal.restore().empty());
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.dll", "original"}}));
}

TEST_F(ReplacementJournal, AnOldBackupGivesWayToTheInstalledFile) {
    dir.write("a.dll.~tmp", "stale backup");
    auto installed = dir.write("a.dll", "installed");
    tovik::replacement_journal_t journal(dir.path());
    // begin already removes a .~tmp left by an earlier run for a listed path, so set_aside takes a
    // fresh backup and restore brings back the installed content.
    journal.begin({installed});
    EXPECT_FALSE(fs::exists(at("a.dll.~tmp")));
    journal.set_aside(installed, 0644);
    EXPECT_EQ(dir.read("a.dll.~tmp"), "installed");
    journal.restore();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.dll", "installed"}}));
}

TEST_F(ReplacementJournal, RefusesToSetADirectoryAside) {
    fs::create_directories(at("folder"));
    tovik::replacement_journal_t journal(dir.path());
    // The directory is rejected before any journal file is written, so a failed begin leaves
    // nothing behind to sweep.
    EXPECT_THROW(journal.begin({at("folder")}), std::system_error);
    EXPECT_TRUE(fs::is_directory(at("folder")));
    EXPECT_FALSE(fs::exists(at("update.journal")));
}

TEST_F(ReplacementJournal, NamesTheFilesItCouldNotPutBack) {
    auto installed = dir.write("a.dll", "installed");
    tovik::replacement_journal_t journal(dir.path());
    journal.begin({installed});
    journal.set_aside(installed, 0644);
    // something took the backup's place: the local path cannot be restored from it
    fs::remove(at("a.dll.~tmp"));
    // With the backup gone, restore lists exactly that one path.
    auto failed = journal.restore();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], installed);
    // the next start tries again
    EXPECT_TRUE(fs::exists(at("update.journal")));
}

TEST_F(ReplacementJournal, ACommitEndsTheJournalAndKeepsTheNewFiles) {
    testing_support::temp_dir_t elsewhere;
    auto inside = dir.write("a.dll", "old a");
    auto outside = elsewhere.write("libx.so", "old lib");
    tovik::replacement_journal_t journal(dir.path());
    journal.begin({inside, outside});
    journal.set_aside(inside, 0644);
    journal.set_aside(outside, 0644);
    dir.write("a.dll", "new a");
    elsewhere.write("libx.so", "new lib");
    // commit keeps the new content in both folders and leaves no journal; the backup inside the
    // folder stays, while the one outside is removed here.
    journal.commit();
    EXPECT_EQ(files(),
              (std::map<std::string, std::string>{{"a.dll", "new a"}, {"a.dll.~tmp", "old a"}}));
    // the sweep of the updater's folder never reaches a backup elsewhere
    EXPECT_FALSE(fs::exists(elsewhere.path() / "libx.so.~tmp"));
    EXPECT_EQ(elsewhere.read("libx.so"), "new lib");
}

// A replacement of three files (two installed, one added) cut short after some of its steps,
// as a kill leaves it: the journal and the files on disk, nothing else.
struct cut_case_t {
    // Also used as the test's name suffix.
    const char* name;
    int steps;  // each file is set aside, then its new copy written: two steps per file
};

class ReplacementCutShort : public ReplacementJournal,
                            public testing::WithParamInterface<cut_case_t> {};

TEST_P(ReplacementCutShort, IsRolledBackByTheNextSweep) {
    dir.write("a.dll", "old a");
    dir.write("html/b.js", "old b");
    // A backup from an earlier run, which must be gone once the sweep is done, like the added file
    // added/c.so.
    dir.write("html/b.js.~tmp", "backup of an earlier run");
    const std::map<std::string, std::string> before{{"a.dll", "old a"}, {"html/b.js", "old b"}};
    const std::vector<std::pair<std::string, std::string>> release{
        {"a.dll", "new a"}, {"html/b.js", "new b"}, {"added/c.so", "new c"}};
    {
        // The journal goes out of scope with neither commit nor restore, as a killed process
        // leaves it.
        tovik::replacement_journal_t journal(dir.path());
        journal.begin({at("a.dll"), at("html/b.js"), at("added/c.so")});
        // Trace for steps 2: the first pass sets a.dll aside (step becomes 1), writes "new a"
        // short by one character because step is then 2, and the second pass breaks at once,
        // leaving html/b.js and added/c.so untouched; for steps 6 all three are set aside and c.so
        // is the copy cut short.
        int step = 0;
        for (const auto& [name, content] : release) {
            if (step++ == GetParam().steps) {
                break;
            }
            journal.set_aside(at(name), 0644);
            if (step++ == GetParam().steps) {
                break;
            }
            // the file written last is cut short, as a kill in the middle of a copy leaves it
            dir.write(name, content.substr(0, content.size() - (step == GetParam().steps)));
        }
    }
    std::vector<std::string> lines;
    tovik::sweep_tmp_files(
        [&lines](logger::level_t, const std::string& text) { lines.push_back(text); }, dir.path());
    // Wherever the cut came, the sweep leaves just the two original files with their old contents,
    // no backup and no journal, and logs both lines.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(lines, (std::vector<std::string>{"remove all tmp files...",
                                               "interrupted replacement rolled back"}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ReplacementCutShort,
    testing::Values(cut_case_t{"BeforeAnyFile", 0}, cut_case_t{"FirstSetAside", 1},
                    cut_case_t{"FirstHalfWritten", 2}, cut_case_t{"SecondSetAside", 3},
                    cut_case_t{"SecondHalfWritten", 4}, cut_case_t{"AddedPathFreed", 5},
                    cut_case_t{"AddedHalfWritten", 6}),
    [](const testing::TestParamInfo<cut_case_t>& info) { return info.param.name; });

TEST_F(ReplacementJournal, TheSweepKeepsBackupsWhileAnotherProcessReplaces) {
    dir.write("a.dll.~tmp", "backup");
    // This lock, held for the whole test, makes the sweep see a replacement under way.
    tovik::installation_lock_t other(dir.path(), true);
    ASSERT_TRUE(other.held());
    std::vector<std::string> lines;
    tovik::sweep_tmp_files(
        [&lines](logger::level_t, const std::string& text) { lines.push_back(text); }, dir.path());
    EXPECT_EQ(dir.read("a.dll.~tmp"), "backup");
    EXPECT_EQ(lines.back(), "files are being replaced, tmp files kept");
}

// A journal that is not one, or that someone else could have written, is never followed: it
// names files to rename and remove.
struct untrusted_case_t {
    const char* label;
    const char* content;
    int mode;
    int folder_mode;
};

class UntrustedJournal : public ReplacementJournal,
                         public testing::WithParamInterface<untrusted_case_t> {};

TEST_P(UntrustedJournal, KeepsEveryFileAndBackup) {
    testing_support::temp_dir_t elsewhere;
    auto victim = elsewhere.write("victim", "kept");
    dir.write("a.dll.~tmp", "backup");
    // The first 30 characters of content are exactly its header line, newline included; then come
    // the state line and one entry: a flag character, the path of a file outside the folder and a
    // NUL, in the same entry format the committed test writes.
    auto journal =
        dir.write("update.journal", std::string(GetParam().content, 30) + "replacing\n0" +
                                        victim.string() + std::string(1, '\0'));
    fs::permissions(journal, static_cast<fs::perms>(GetParam().mode));
    // The folder's mode is set too, since whether a journal is followed also depends on who can
    // write the folder.
    fs::permissions(dir.path(), static_cast<fs::perms>(GetParam().folder_mode));
    std::vector<std::string> lines;
    tovik::sweep_tmp_files(
        [&lines](logger::level_t, const std::string& text) { lines.push_back(text); }, dir.path());
    // Neither the file the journal names outside nor the backup may be touched, and the sweep
    // reports that it could not roll back.
    EXPECT_EQ(elsewhere.read("victim"), "kept");
    EXPECT_EQ(dir.read("a.dll.~tmp"), "backup");
    EXPECT_EQ(lines.back(), "interrupted replacement cannot be rolled back, tmp files kept");
}

// Only OtherFormat has a wrong header; the other three have a valid header and differ only in the
// journal's or the folder's mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedJournal,
    testing::Values(
        untrusted_case_t{"OtherFormat", "something else, not a journal\n", 0644, 0755},
        untrusted_case_t{"WritableByOthers", "skivora replacement journal 1\n", 0666, 0755},
        // the group may change the journal but not the installation
        untrusted_case_t{"WritableByAGroupThatCannotWriteTheFolder",
                         "skivora replacement journal 1\n", 0664, 0755},
        // anybody could have put it there
        untrusted_case_t{"InAFolderWritableByAll", "skivora replacement journal 1\n", 0644, 0777}),
    [](const testing::TestParamInfo<untrusted_case_t>& info) { return info.param.label; });

// An installation shared by a group: a replacement another member's updater left cut short
// is rolled back by this user's next start.
TEST_F(ReplacementJournal, AJournalOfAnotherMemberOfTheSharingGroupIsFollowed) {
    auto installed = dir.write("a.dll", "old a");
    {
        tovik::replacement_journal_t journal(dir.path());
        journal.begin({installed});
        journal.set_aside(installed, 0644);
        dir.write("a.dll", "new");
    }
    // The journal is given to another user id while keeping the folder's group; where the test may
    // not chown, it is skipped.
    struct stat folder {};
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    if (chown(at("update.journal").c_str(), 65534, folder.st_gid) != 0) {
        GTEST_SKIP() << "the journal cannot be given to another user here";
    }
    fs::permissions(at("update.journal"), fs::perms(0664));
    // 02775 lets the group write the folder and sets the set-group-ID bit, so the group that may
    // write the 0664 journal may also write the installation.
    fs::permissions(dir.path(), fs::perms(02775));
    std::vector<std::string> lines;
    tovik::sweep_tmp_files(
        [&lines](logger::level_t, const std::string& text) { lines.push_back(text); }, dir.path());
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.dll", "old a"}}));
    EXPECT_EQ(lines.back(), "interrupted replacement rolled back");
}

TEST_F(ReplacementJournal, ACommittedJournalIsFinishedByTheNextSweep) {
    testing_support::temp_dir_t elsewhere;
    auto outside = elsewhere.write("libx.so", "new lib");
    elsewhere.write("libx.so.~tmp", "old lib");
    dir.write("a.dll", "new a");
    dir.write("a.dll.~tmp", "old a");
    // The state line reads committed, and both entries, one inside the folder and one outside,
    // carry the flag 1.
    auto journal = dir.write("update.journal", "skivora replacement journal 1\ncommitted\n1" +
                                                   at("a.dll").string() + std::string(1, '\0') +
                                                   "1" + outside.string() + std::string(1, '\0'));
    fs::permissions(journal, fs::perms(0644));
    std::vector<std::string> lines;
    tovik::sweep_tmp_files(
        [&lines](logger::level_t, const std::string& text) { lines.push_back(text); }, dir.path());
    // Finishing a committed run removes both backups, inside and outside, keeps the new files and
    // leaves no journal.
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.dll", "new a"}}));
    EXPECT_EQ(elsewhere.read("libx.so"), "new lib");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "libx.so.~tmp"));
    EXPECT_EQ(lines.back(), "interrupted replacement finished");
}

}  // namespace
