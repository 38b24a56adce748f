/*
 * Checks that keep_group_write_in_shared_install clears the group write bit of the process umask
 * only for a folder carrying the setgid bit. It leaves the mask unchanged for a plain folder or a
 * missing path. Each umask call returns the previous mask, which is how every result is read.
 */
#include "foundation/shared_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace {

TEST(keep_group_write_in_shared_install, only_a_setgid_folder_opens_the_mask_to_the_group) {
    testing_support::temp_dir_t dir;
    const auto shared = dir.path() / "shared";
    const auto own = dir.path() / "own";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(own);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    // The original mask is saved and restored by the last call.
    const mode_t before = ::umask(022);

    tovik::keep_group_write_in_shared_install(own);
    EXPECT_EQ(::umask(022), 022);
    tovik::keep_group_write_in_shared_install(dir.path() / "missing");
    EXPECT_EQ(::umask(022), 022);
    tovik::keep_group_write_in_shared_install(shared);
    // From 022 only the group write bit is cleared, giving 002.
    EXPECT_EQ(::umask(027), 002);
    tovik::keep_group_write_in_shared_install(shared);
    // Starting from 027, the result is 007: the other bits stay as they were.
    EXPECT_EQ(::umask(before), 007);  // only the group's write bit opens
}

}  // namespace
