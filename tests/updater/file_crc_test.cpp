#include "updater/file_crc.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.hpp"
#include "updater/durable_file.hpp"

namespace {

TEST(FileCrc, IsTheStandardCrc32) {
    EXPECT_EQ(tovik::crc32_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(tovik::crc32_of(""), 0u);
    EXPECT_EQ(tovik::crc32_update(tovik::crc32_of("12345"), "6789", 4), 0xCBF43926u);
}

TEST(FileCrc, OfAFileEqualsThatOfItsBytes) {
    testing_support::temp_dir_t dir;
    // larger than one read buffer, so the pieces must chain
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t at = 0; at < content.size(); ++at) {
        content[at] = static_cast<char>(at * 31 + at / 7);
    }
    auto file = dir.write("big.bin", content);
    EXPECT_EQ(tovik::file_crc32(file), tovik::crc32_of(content));
    EXPECT_FALSE(tovik::file_crc32(dir.path() / "missing").has_value());
    EXPECT_FALSE(tovik::file_crc32(dir.path()).has_value());
}

TEST(DurableFile, CopiesWithModeAndTheCrcOfWhatItRead) {
    testing_support::temp_dir_t dir;
    std::string content(2 * 1024 * 1024 + 5, 'q');
    auto source = dir.write("source", content);
    auto copied = tovik::copy_durable_file(source, dir.path() / "target", 0750);
    EXPECT_EQ(copied.error, 0);
    EXPECT_EQ(copied.crc, tovik::crc32_of(content));
    EXPECT_EQ(dir.read("target"), content);
    auto perms = std::filesystem::status(dir.path() / "target").permissions();
    EXPECT_EQ(static_cast<int>(perms) & 0777, 0750);
    EXPECT_EQ(tovik::copy_durable_file(dir.path() / "missing", dir.path() / "t2", 0644).error,
              ENOENT);
}

}  // namespace
