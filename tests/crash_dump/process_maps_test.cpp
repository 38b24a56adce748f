#include "platform/crash_dump/process_maps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A program, two libraries (one with its data mapped after anonymous memory), a font mapped
// from the middle of its file, a deleted library and the pseudo mappings.
constexpr std::string_view maps =
    "555555554000-555555556000 r--p 00000000 08:01 100 /opt/skivora/skivora\n"
    "555555556000-55555555a000 r-xp 00002000 08:01 100 /opt/skivora/skivora\n"
    "55555555a000-55555555c000 rw-p 00006000 08:01 100 /opt/skivora/skivora\n"
    "55555555c000-55555557d000 rw-p 00000000 00:00 0          [heap]\n"
    "7ffff7c00000-7ffff7c28000 r--p 00000000 08:01 200 /usr/lib/libc.so.6\n"
    "7ffff7c28000-7ffff7d9d000 r-xp 00028000 08:01 200 /usr/lib/libc.so.6\n"
    "7ffff7d9d000-7ffff7da0000 rw-p 00000000 00:00 0 \n"
    "7ffff7da0000-7ffff7da4000 rw-p 001a0000 08:01 200 /usr/lib/libc.so.6\n"
    "7ffff7e00000-7ffff7e10000 r--p 00010000 08:01 300 /usr/share/fonts/font.ttf\n"
    "7ffff7f00000-7ffff7f01000 r-xp 00000000 08:01 400 /tmp/gone.so (deleted)\n"
    "7ffff7fc1000-7ffff7fc3000 r-xp 00000000 00:00 0          [vdso]\n"
    "7ffffffde000-7ffffffff000 rw-p 00000000 00:00 0          [stack]\n";

TEST(ProcessMaps, ModulesSpanFromTheFirstMappingOfAFileToItsLast) {
    crash_dump::mapped_module_t found[8];
    const std::size_t count = crash_dump::modules_from_maps(maps, found);
    std::vector<std::string> described;
    for (std::size_t i = 0; i < count; ++i) {
        char range[64];
        std::snprintf(range, sizeof range, "%llx-%llx ",
                      static_cast<unsigned long long>(found[i].base),
                      static_cast<unsigned long long>(found[i].end));
        described.push_back(range + std::string(found[i].path));
    }
    EXPECT_EQ(described, (std::vector<std::string>{
                             "555555554000-55555555c000 /opt/skivora/skivora",
                             "7ffff7c00000-7ffff7da4000 /usr/lib/libc.so.6",
                             "7ffff7f00000-7ffff7f01000 /tmp/gone.so (deleted)",
                         }));
}

TEST(ProcessMaps, KeepsNoMoreModulesThanThereIsRoomFor) {
    crash_dump::mapped_module_t found[1];
    ASSERT_EQ(crash_dump::modules_from_maps(maps, found), 1u);
    EXPECT_EQ(found[0].path, "/opt/skivora/skivora");
}

TEST(ProcessMaps, FindsTheMappingHoldingAnAddress) {
    struct case_t {
        std::uint64_t address;
        bool found;
        std::uint64_t start;
        std::string_view path;
    };
    const case_t cases[] = {
        {0x7ffffffe0010, true, 0x7ffffffde000, "[stack]"},
        {0x555555556000, true, 0x555555556000, "/opt/skivora/skivora"},  // first byte
        {0x555555559fff, true, 0x555555556000, "/opt/skivora/skivora"},  // last byte
        {0x7ffff7d9d800, true, 0x7ffff7d9d000, ""},
        {0x7ffff7ff0000, false, 0, ""},
        {0, false, 0, ""},
    };
    for (const case_t& c : cases) {
        crash_dump::mapping_t mapping;
        ASSERT_EQ(crash_dump::mapping_containing(maps, c.address, mapping), c.found) << c.address;
        if (c.found) {
            EXPECT_EQ(mapping.start, c.start);
            EXPECT_EQ(mapping.path, c.path);
        }
    }
}

TEST(ProcessMaps, StopsAtAMalformedLine) {
    constexpr std::string_view broken =
        "1000-2000 r--p 00000000 08:01 1 /a\n"
        "garbage\n"
        "3000-4000 r--p 00000000 08:01 2 /b\n";
    crash_dump::maps_reader_t reader(broken);
    crash_dump::mapping_t mapping;
    ASSERT_TRUE(reader.next(mapping));
    EXPECT_EQ(mapping.path, "/a");
    EXPECT_FALSE(reader.next(mapping));
}

}  // namespace
