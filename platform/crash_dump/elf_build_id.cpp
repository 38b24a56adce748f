/*
 * Finds the GNU build id by reading the other process's memory in steps: the ELF header at base,
 * up to 64 program headers, then each note segment. The first loaded segment's aligned address is
 * where base sits, so a note segment is read at base plus its address minus that; a
 * position-independent image has 0 there. The first matching note wins, cut to out.size() bytes.
 */
#include "platform/crash_dump/elf_build_id.hpp"

#include <elf.h>

#include <cstring>

#include "platform/crash_dump/process_access.hpp"

namespace crash_dump {

std::size_t read_build_id(pid_t pid, std::uint64_t base, std::span<std::uint8_t> out) {
    Elf64_Ehdr header;
    if (!read_process_memory(pid, base, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return 0;
    }
    // Images with more than 64 program headers are searched only in the first 64.
    Elf64_Phdr headers[64];
    const std::size_t header_count = header.e_phnum < 64 ? header.e_phnum : 64;
    if (!read_process_memory(pid, base + header.e_phoff, headers,
                             header_count * sizeof(Elf64_Phdr))) {
        return 0;
    }
    // Segment addresses are relative to the first loaded segment, which sits at base.
    std::uint64_t first_load = 0;
    for (std::size_t i = 0; i < header_count; ++i) {
        if (headers[i].p_type == PT_LOAD) {
            first_load =
                headers[i].p_vaddr & ~(headers[i].p_align > 0 ? headers[i].p_align - 1 : 0);
            break;
        }
    }
    for (std::size_t i = 0; i < header_count; ++i) {
        if (headers[i].p_type != PT_NOTE) {
            continue;
        }
        alignas(Elf64_Nhdr) std::uint8_t notes[1024];
        const std::size_t size =
            headers[i].p_memsz < sizeof notes ? headers[i].p_memsz : sizeof notes;
        if (!read_process_memory(pid, base + headers[i].p_vaddr - first_load, notes, size)) {
            continue;
        }
        // Each note is a header, then its name, then its descriptor, each padded to 4 bytes. With
        // name size 4 and descriptor size 20 at offset 0, the name starts at 12, the descriptor at
        // 16 and the next note at 36. A note running past the bytes read ends the search in that
        // segment.
        for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes + at, sizeof note);
            const std::size_t name_at = at + sizeof note;
            const std::size_t desc_at = name_at + ((note.n_namesz + 3) & ~3u);
            const std::size_t next = desc_at + ((note.n_descsz + 3) & ~3u);
            if (next > size) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes + name_at, "GNU", 4) == 0) {
                const std::size_t length = note.n_descsz < out.size() ? note.n_descsz : out.size();
                std::memcpy(out.data(), notes + desc_at, length);
                return length;
            }
            at = next;
        }
    }
    return 0;
}

}  // namespace crash_dump
