/*
 * Reads a version stamp from a named section of a little-endian ELF file and turns it into dotted
 * text. read_stamp checks the identification bytes and picks the 32- or 64-bit header layout.
 * find_stamp walks the section headers and matches each name in the section-name table against
 * platform::version_section. elf_reader_t bounds every read by the file size, so malformed offsets
 * give no stamp instead of a read past the end.
 */
#include "foundation/file_version.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "foundation/exe_dir.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

// A stamp is a short text; anything longer is not ours.
constexpr std::uint64_t stamp_limit = 256;

class elf_reader_t {
public:
    // The size comes from seeking to the end; a file that cannot be opened gets size 0, so every
    // later read fails.
    explicit elf_reader_t(const std::wstring& path) : in_(to_path(path), std::ios::binary) {
        in_.seekg(0, std::ios::end);
        size_ = in_ ? static_cast<std::uint64_t>(in_.tellg()) : 0;
    }

    std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
        // The test is written as count > size_ - offset so that offset + count cannot wrap: with
        // size 100, offset 90 and count 20, 20 > 10 rejects the read.
        if (offset > size_ || count > size_ - offset) {
            return std::nullopt;
        }
        std::string bytes(count, '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(bytes.data(), static_cast<std::streamsize>(count))) {
            return std::nullopt;
        }
        return bytes;
    }

    template <typename T>
    std::optional<T> read_as(std::uint64_t offset) {
        const auto bytes = read(offset, sizeof(T));
        if (!bytes) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, bytes->data(), sizeof(T));
        return value;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

template <typename header_t, typename section_t>
std::optional<std::string> find_stamp(elf_reader_t& file) {
    const auto header = file.read_as<header_t>(0);
    // A section header size other than the struct's size means the table cannot be read as an
    // array of section_t.
    if (!header || header->e_shoff == 0 || header->e_shentsize != sizeof(section_t)) {
        return std::nullopt;
    }
    auto section_at = [&](std::uint64_t index) {
        return file.read_as<section_t>(header->e_shoff + index * sizeof(section_t));
    };
    const auto first = section_at(0);
    if (!first) {
        return std::nullopt;
    }
    // Files with many sections keep the real counts in the first section header.
    const std::uint64_t count = header->e_shnum != 0 ? header->e_shnum : first->sh_size;
    const std::uint64_t names_index =
        header->e_shstrndx != SHN_XINDEX ? header->e_shstrndx : first->sh_link;
    const auto names = section_at(names_index);
    // names_index >= count rejects a string-table index outside the section table, even when a
    // header could be read at that offset.
    if (!names || names_index >= count) {
        return std::nullopt;
    }
    const std::string wanted(platform::version_section);
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto section = section_at(index);
        if (!section) {
            return std::nullopt;
        }
        if (section->sh_name >= names->sh_size ||
            names->sh_size - section->sh_name < wanted.size() + 1) {
            continue;
        }
        // One byte past the wanted name is read and must be zero, so a longer name with the same
        // prefix does not match.
        const auto name = file.read(names->sh_offset + section->sh_name, wanted.size() + 1);
        if (!name || name->compare(0, wanted.size(), wanted) != 0 || name->back() != '\0' ||
            section->sh_type == SHT_NOBITS || section->sh_size > stamp_limit) {
            continue;
        }
        auto text = file.read(section->sh_offset, section->sh_size);
        if (text) {
            // Truncating at the first zero drops any padding the section carries after the text.
            text->resize(std::strlen(text->c_str()));
        }
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> read_stamp(const std::wstring& path) {
    elf_reader_t file(path);
    const auto ident = file.read(0, EI_NIDENT);
    if (!ident || ident->compare(0, SELFMAG, ELFMAG) != 0 || (*ident)[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    switch ((*ident)[EI_CLASS]) {
        case ELFCLASS64:
            return find_stamp<Elf64_Ehdr, Elf64_Shdr>(file);
        case ELFCLASS32:
            return find_stamp<Elf32_Ehdr, Elf32_Shdr>(file);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::wstring file_version_text(const std::wstring& path) {
    const auto stamp = read_stamp(path);
    if (!stamp) {
        return L"0.0.0.0";
    }
    std::string version;
    for (const char c : *stamp) {
        if (c == ',') {
            version.push_back('.');
        } else if (c != ' ') {
            version.push_back(c);
        }
    }
    const std::wstring text = utf8_to_wide(version);
    // A stamp that is no text is no version.
    return text.empty() && !version.empty() ? L"0.0.0.0" : text;
}

}  // namespace tovik
