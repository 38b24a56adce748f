/*
 * Builds a fixed tree of eight one-byte files under a per-process temporary folder, runs
 * remove_tmp_files on a chosen path, then compares the sorted relative names that remain. The
 * expected lists show that only names ending in lower-case ".~tmp" after a non-empty stem are
 * removed, in every sub-folder. A file path sweeps its folder, a missing path climbs to the
 * nearest existing folder, and an empty path removes nothing.
 */
#include "foundation/tmp_files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/whole_file.hpp"

namespace {

class tmp_files_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the folder name keeps concurrent test processes apart; TearDown removes that
        // pid folder, the parent of root_, not just "client".
        root_ = std::filesystem::temp_directory_path() /
                ("skivora tmp " + std::to_string(getpid())) / "client";
        // Only three names match; the others differ in letter case, position of the suffix, an
        // empty stem, or the extension.
        for (const auto* name : {"a.~tmp", "sub/a.~tmp", "sub/deeper/b.~tmp", "sub/a.~TMP",
                                 "sub/a.tmp", "sub/a.~tmp.bak", "sub/.~tmp", "keep.exe"}) {
            std::filesystem::create_directories((root_ / name).parent_path());
            tovik::write_whole_file(root_ / name, "x");
        }
    }
    void TearDown() override { std::filesystem::remove_all(root_.parent_path()); }

    // Paths are made relative to root_ and sorted, so the comparison does not depend on directory
    // iteration order.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().lexically_relative(root_).string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root_;
};

TEST_F(tmp_files_test, removes_exactly_the_lower_case_extension_in_every_sub_folder) {
    tovik::remove_tmp_files(root_);
    EXPECT_EQ(left(), (std::vector<std::string>{"keep.exe", "sub/.~tmp", "sub/a.tmp", "sub/a.~TMP",
                                                "sub/a.~tmp.bak"}));
}

TEST_F(tmp_files_test, sweeps_the_folder_of_a_file_path) {
    tovik::remove_tmp_files(root_ / "keep.exe");
    // A file path sweeps the whole root_ tree: 8 files minus the 3 matches leaves 5.
    EXPECT_EQ(left().size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(root_ / "sub/deeper/b.~tmp"));
}

TEST_F(tmp_files_test, climbs_from_a_missing_path_to_the_nearest_folder) {
    // Only "sub" exists on this path, so the root's a.~tmp survives while both matches under sub
    // go.
    tovik::remove_tmp_files(root_ / "sub" / "missing" / "deeper");
    EXPECT_EQ(left(), (std::vector<std::string>{"a.~tmp", "keep.exe", "sub/.~tmp", "sub/a.tmp",
                                                "sub/a.~TMP", "sub/a.~tmp.bak"}));
}

TEST_F(tmp_files_test, ends_quietly_on_an_empty_path) {
    tovik::remove_tmp_files("");
    EXPECT_EQ(left().size(), 8u);
}

}  // namespace
