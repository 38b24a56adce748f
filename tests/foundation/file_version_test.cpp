#include "foundation/file_version.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include "foundation/machine_facts.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace {

// Converts a path, through its narrow string, to the wide form that file_version_text takes.
std::wstring wide(const std::filesystem::path& path) {
    return tovik::utf8_to_wide(path.string());
}

TEST(file_version_text, reads_the_build_stamp_with_full_stops) {
    // The sleeper is stamped by the build with "1, 0, 1, 0".
    EXPECT_EQ(tovik::file_version_text(tovik::utf8_to_wide(SKIVORA_TEST_SLEEPER)), L"1.0.1.0");
}

// A small ELF file of the given class with a name table and a version stamp section.
template <typename header_t, typename section_t>
std::string elf_with_stamp(unsigned char elf_class, const std::string& stamp) {
    // The name table starts with an empty name. ".shstrtab" begins at offset 1 and
    // ".skivora_version" at offset 11, matching the sh_name values set below.
    const std::string names = std::string("\0.shstrtab\0", 11) + ".skivora_version" + '\0';
    const std::string data = stamp + '\0';
    header_t header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elf_class;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_ehsize = sizeof(header_t);
    // The layout is header, name table, stamp data, then the three section headers, so e_shoff
    // points just past the data.
    header.e_shoff = sizeof(header_t) + names.size() + data.size();
    header.e_shentsize = sizeof(section_t);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    // Section 0 stays all zero as the null section, and e_shstrndx = 1 marks section 1 as the name
    // table.
    section_t sections[3]{};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = sizeof(header_t);
    sections[1].sh_size = names.size();
    sections[2].sh_name = 11;
    sections[2].sh_type = SHT_PROGBITS;
    sections[2].sh_offset = sizeof(header_t) + names.size();
    sections[2].sh_size = data.size();
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += names + data;
    bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return bytes;
}

TEST(file_version_text, turns_commas_into_full_stops_and_drops_blanks) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("skivora stamps " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::tuple<std::string, std::string, std::wstring>> cases = {
        {"64", elf_with_stamp<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, "1, 0, 1, 0"), L"1.0.1.0"},
        {"32", elf_with_stamp<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, "2, 3, 4, 5"), L"2.3.4.5"},
        {"tight", elf_with_stamp<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, "10,11 ,12,  13"),
         L"10.11.12.13"},
        {"empty", elf_with_stamp<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, ""), L""},
        {"no text", elf_with_stamp<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, "1, \xff"), L"0.0.0.0"},
        {"long", elf_with_stamp<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, std::string(300, '1')),
         L"0.0.0.0"},
    };
    for (const auto& [name, bytes, expected] : cases) {
        tovik::write_whole_file(folder / name, bytes);
        EXPECT_EQ(tovik::file_version_text(wide(folder / name)), expected) << name;
    }
    std::filesystem::remove_all(folder);
}

TEST(file_version_text, gives_zeros_for_files_without_a_stamp) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("skivora version " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string stamped = tovik::read_whole_file(SKIVORA_TEST_SLEEPER);
    // The stamped file must be longer than 4096 bytes, so that the "cut short" copy really loses
    // its end.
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
    // A file that does not exist also gives zeros.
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
