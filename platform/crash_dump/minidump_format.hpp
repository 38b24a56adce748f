/*
 * Defines the records the writer places in a dump file and how they refer to each other. The
 * header gives the offset of the stream directory, each directory entry pairs a stream type with a
 * location_t, and records such as threads and modules point onward with further offsets. Every
 * offset is a 32-bit rva, a byte position from the start of the file, so a dump cannot pass 4 GiB.
 * The static asserts pin each record's size so that a layout change fails to compile.
 */
#pragma once
// The records of the minidump file format that our dumps hold, laid out byte for byte as the
// format defines them (little-endian, 4-byte packing) so that debuggers read them.
#include <cstddef>
#include <cstdint>

namespace crash_dump::minidump {

inline constexpr std::uint32_t signature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t format_version = 0xa793;

// Stream types: the format's own, then the Linux ones that crash reporters added.
enum stream_type_t : std::uint32_t {
    thread_list_stream = 3,
    module_list_stream = 4,
    memory_list_stream = 5,
    exception_stream = 6,
    system_info_stream = 7,
    linux_proc_status_stream = 0x47670004,
    linux_cmd_line_stream = 0x47670006,
    linux_maps_stream = 0x47670009,
};

inline constexpr std::uint16_t architecture_amd64 = 9;
inline constexpr std::uint32_t platform_linux = 0x8201;
// A CodeView record naming an ELF module by its GNU build id: "BpEL" then the id's bytes.
inline constexpr std::uint32_t codeview_elf_build_id = 0x4270454c;

// x86-64 register context flags: which parts of the context hold values.
inline constexpr std::uint32_t context_amd64 = 0x00100000;
inline constexpr std::uint32_t context_control = context_amd64 | 0x1;
inline constexpr std::uint32_t context_integer = context_amd64 | 0x2;
inline constexpr std::uint32_t context_segments = context_amd64 | 0x4;
inline constexpr std::uint32_t context_floating_point = context_amd64 | 0x8;
inline constexpr std::uint32_t context_full =
    context_control | context_integer | context_segments | context_floating_point;

#pragma pack(push, 4)

// data_size is the record's byte count; rva is where it starts in the file.
struct location_t {
    std::uint32_t data_size;
    std::uint32_t rva;
};

// start is the address the bytes had in the dumped process; memory locates their copy in the file.
struct memory_descriptor_t {
    std::uint64_t start;
    location_t memory;
};

struct header_t {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t stream_count;
    std::uint32_t stream_directory_rva;
    std::uint32_t checksum;
    std::uint32_t time_date_stamp;
    std::uint64_t flags;
};

struct directory_t {
    std::uint32_t stream_type;
    location_t location;
};

// stack and context locate the thread's stack copy and its register context in the file.
struct thread_t {
    std::uint32_t thread_id;
    std::uint32_t suspend_count;
    std::uint32_t priority_class;
    std::uint32_t priority;
    std::uint64_t teb;
    memory_descriptor_t stack;
    location_t context;
};

// The processor's FXSAVE image: x87, MMX and SSE state.
struct float_save_t {
    std::uint8_t bytes[512];
};

struct context_amd64_t {
    std::uint64_t parameter_home[6];
    std::uint32_t context_flags;
    std::uint32_t mx_csr;
    std::uint16_t cs, ds, es, fs, gs, ss;
    std::uint32_t eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    float_save_t float_save;
    std::uint8_t vector_registers[26][16];
    std::uint64_t vector_control;
    std::uint64_t debug_control;
    std::uint64_t last_branch_to_rip;
    std::uint64_t last_branch_from_rip;
    std::uint64_t last_exception_to_rip;
    std::uint64_t last_exception_from_rip;
};

struct fixed_file_info_t {
    std::uint32_t words[13];
};

struct module_t {
    std::uint64_t base_of_image;
    std::uint32_t size_of_image;
    std::uint32_t checksum;
    std::uint32_t time_date_stamp;
    std::uint32_t module_name_rva;
    fixed_file_info_t version_info;
    location_t codeview_record;
    location_t misc_record;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

struct exception_record_t {
    std::uint32_t exception_code;
    std::uint32_t exception_flags;
    std::uint64_t exception_record;
    std::uint64_t exception_address;
    std::uint32_t number_parameters;
    std::uint32_t unused_alignment;
    std::uint64_t exception_information[15];
};

struct exception_stream_t {
    std::uint32_t thread_id;
    std::uint32_t alignment;
    exception_record_t exception_record;
    location_t thread_context;
};

struct system_info_t {
    std::uint16_t processor_architecture;
    std::uint16_t processor_level;
    std::uint16_t processor_revision;
    std::uint8_t number_of_processors;
    std::uint8_t product_type;
    std::uint32_t major_version;
    std::uint32_t minor_version;
    std::uint32_t build_number;
    std::uint32_t platform_id;
    std::uint32_t csd_version_rva;
    std::uint16_t suite_mask;
    std::uint16_t reserved2;
    std::uint32_t vendor_id[3];
    std::uint32_t version_information;
    std::uint32_t feature_information;
    std::uint32_t amd_extended_cpu_features;
};

#pragma pack(pop)

static_assert(sizeof(header_t) == 32);
static_assert(sizeof(directory_t) == 12);
static_assert(sizeof(thread_t) == 48);
// The offsets add up as follows: 48 bytes of parameter_home, 8 of flags and mx_csr, 12 of segment
// registers, 4 of eflags, 48 of debug registers and 128 of general registers put rip at 248. rip,
// float_save and the vector registers bring the size to 1184, and six more words bring it to 1232.
static_assert(sizeof(context_amd64_t) == 1232);
static_assert(offsetof(context_amd64_t, rip) == 248);
// Packing to 4 matters here: reserved0 follows misc_record at offset 92, where natural alignment
// would move it to 96 and make the record 112 bytes.
static_assert(sizeof(module_t) == 108);
static_assert(sizeof(exception_stream_t) == 168);
static_assert(sizeof(system_info_t) == 56);

}  // namespace crash_dump::minidump
