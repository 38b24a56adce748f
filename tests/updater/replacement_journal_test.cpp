#include "updater/replacement_journal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ReplacementJournal, SetsInstalledFilesAsideAndPutsThemBack) {
    testing_support::temp_dir_t dir;
    auto installed = dir.write("bin/tool", "old tool");
    fs::permissions(installed, fs::perms(0700));
    auto fresh = dir.path() / "bin" / "new.dat";

    tovik::replacement_journal_t journal;
    EXPECT_EQ(journal.set_aside(installed, 0644), mode_t{0700});
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(dir.read("bin/tool.~tmp"), "old tool");
    EXPECT_EQ(journal.set_aside(fresh, 0644), mode_t{0644});
    dir.write("bin/tool", "new tool");
    dir.write("bin/new.dat", "new data");

    EXPECT_TRUE(journal.restore().empty());
    EXPECT_EQ(dir.read("bin/tool"), "old tool");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(dir.path() / "bin" / "tool.~tmp"));
}

TEST(ReplacementJournal, APathListedTwiceKeepsItsFirstBackup) {
    testing_support::temp_dir_t dir;
    auto installed = dir.write("a.dll", "original");
    tovik::replacement_journal_t journal;
    journal.set_aside(installed, 0644);
    dir.write("a.dll", "first copy");
    journal.set_aside(installed, 0644);
    dir.write("a.dll", "second copy");
    EXPECT_TRUE(journal.restore().empty());
    EXPECT_EQ(dir.read("a.dll"), "original");
}

TEST(ReplacementJournal, AnOldBackupGivesWayToTheInstalledFile) {
    testing_support::temp_dir_t dir;
    dir.write("a.dll.~tmp", "stale backup");
    auto installed = dir.write("a.dll", "installed");
    tovik::replacement_journal_t journal;
    journal.set_aside(installed, 0644);
    EXPECT_EQ(dir.read("a.dll.~tmp"), "installed");
    journal.restore();
    EXPECT_EQ(dir.read("a.dll"), "installed");
}

TEST(ReplacementJournal, RefusesToSetADirectoryAside) {
    testing_support::temp_dir_t dir;
    fs::create_directories(dir.path() / "folder");
    tovik::replacement_journal_t journal;
    EXPECT_THROW(journal.set_aside(dir.path() / "folder", 0644), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

TEST(ReplacementJournal, NamesTheFilesItCouldNotPutBack) {
    testing_support::temp_dir_t dir;
    auto installed = dir.write("a.dll", "installed");
    tovik::replacement_journal_t journal;
    journal.set_aside(installed, 0644);
    // something took the backup's place: the local path cannot be restored from it
    fs::remove(dir.path() / "a.dll.~tmp");
    auto failed = journal.restore();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], installed);
}

}  // namespace
