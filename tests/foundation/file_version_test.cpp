#include "foundation/file_version.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/machine_facts.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace {

std::wstring wide(const std::filesystem::path& path) {
    return tovik::utf8_to_wide(path.string());
}

TEST(file_version_text, reads_the_build_stamp_with_full_stops) {
    // The sleeper is stamped by the build with "1, 0, 1, 0".
    EXPECT_EQ(tovik::file_version_text(tovik::utf8_to_wide(SKIVORA_TEST_SLEEPER)), L"1.0.1.0");
}

TEST(file_version_text, gives_zeros_for_files_without_a_stamp) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("skivora version " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string stamped = tovik::read_whole_file(SKIVORA_TEST_SLEEPER);
    ASSERT_GT(stamped.size(), 4096u);
    std::string wrong_offset = stamped;
    // Section headers said to lie beyond the end of the file.
    wrong_offset[0x28 + 7] = '\x7f';
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"text", "1, 0, 1, 0\n"},
        {"header only", stamped.substr(0, 64)},
        {"cut short", stamped.substr(0, 4096)},
        {"wrong offset", wrong_offset},
    };
    for (const auto& [name, bytes] : files) {
        tovik::write_whole_file(folder / name, bytes);
        EXPECT_EQ(tovik::file_version_text(wide(folder / name)), L"0.0.0.0") << name;
    }
    EXPECT_EQ(tovik::file_version_text(wide(folder / "absent")), L"0.0.0.0");
    // This test program carries no stamp.
    EXPECT_EQ(tovik::file_version_text(wide(std::filesystem::read_symlink("/proc/self/exe"))),
              L"0.0.0.0");
    std::filesystem::remove_all(folder);
}

TEST(system_version_text, joins_the_kernel_and_program_versions) {
    const auto kernel = tovik::kernel_version();
    EXPECT_EQ(tovik::system_version_text(), "system version: " + std::to_string(kernel.major) +
                                                "." + std::to_string(kernel.minor) +
                                                " application version: 0.0.0.0");
}

}  // namespace
