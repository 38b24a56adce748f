/*
 * Writes the minidump of another process into an open file descriptor. write_minidump maps a fresh
 * workspace, records the crashing thread from the crash context and stops each other thread to
 * read its registers. write_streams then lays the file out, and write_minidump resumes the stopped
 * threads. dump_file_t hands out increasing 8-byte-aligned offsets and can write at any of them,
 * so the header and stream directory are reserved first and filled in last, after every stream
 * they point to is in place. Any failed write, or an offset past 4 GiB, makes the whole result
 * false.
 */
#include "platform/crash_dump/minidump_writer.hpp"

#include <cpuid.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "platform/crash_dump/elf_build_id.hpp"
#include "platform/crash_dump/process_access.hpp"
#include "platform/crash_dump/process_maps.hpp"
#include "platform/crash_dump/register_context.hpp"

namespace crash_dump {

namespace {

// Threads, modules and build-id bytes beyond these limits are left out of the dump. max_name_units
// bounds one UTF-16 name, and copy_chunk is how much stack is copied per read.
constexpr std::size_t max_threads = 1024;
constexpr std::size_t max_modules = 1024;
constexpr std::size_t max_build_id = 64;
constexpr std::size_t max_name_units = 4096;
constexpr std::size_t copy_chunk = 64 * 1024;
// The x86-64 ABI lets a function use 128 bytes below its stack pointer.
constexpr std::uint64_t red_zone = 128;
// Enough for any stack worth unwinding; bounds the dump of a runaway recursion.
constexpr std::uint64_t max_stack_bytes = 4 * 1024 * 1024;
// The kernel keeps up to this much unmapped below a growing stack.
constexpr std::uint64_t max_guard_gap = 1024 * 1024 + 4096;

// id stays 0 and stopped stays false until collect_threads fills the slot; stopped marks the
// threads write_minidump must resume. stack stays empty when no stack mapping is found, and
// write_streams sets context_location.
struct thread_record_t {
    pid_t id = 0;
    bool stopped = false;
    minidump::context_amd64_t context;
    minidump::memory_descriptor_t stack{};
    minidump::location_t context_location{};
};

struct module_record_t {
    mapped_module_t module;
    std::uint32_t name_rva = 0;
    minidump::location_t codeview{};
};

// Everything the writer needs, mapped fresh in the helper instead of taken from the heap.
struct workspace_t {
    thread_record_t threads[max_threads];
    pid_t thread_ids[max_threads];
    mapped_module_t modules[max_modules];
    module_record_t module_records[max_modules];
    // The whole /proc maps text, read once, then searched for each stack and turned into the
    // module list.
    char maps[4 * 1024 * 1024];
    char status[16 * 1024];
    char command_line[16 * 1024];
    std::uint8_t chunk[copy_chunk];
    // One unit more than max_name_units, for the terminating zero.
    std::uint16_t name[max_name_units + 1];
};

// Places records at increasing offsets of the dump file; remembers the first failure.
class dump_file_t {
public:
    explicit dump_file_t(int fd) : fd_(fd) {}

    // Returns the current end and moves it past size, rounded up to 8: with the end at 32,
    // reserving 12 returns 32 and moves the end to 48. Past 4 GiB it marks failure and returns 0;
    // later writes then do nothing, because write_at checks the failure first.
    std::uint32_t reserve(std::size_t size) {
        const std::uint64_t at = next_;
        next_ = (next_ + size + 7) & ~std::uint64_t{7};
        if (next_ > UINT32_MAX) {
            failed_ = true;
            return 0;
        }
        return static_cast<std::uint32_t>(at);
    }

    // pwrite leaves the file position alone, so records can be written in any order. A short write
    // continues where it stopped, EINTR retries, and an error or a zero-byte write fails the file.
    void write_at(std::uint32_t rva, const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (!failed_ && done < size) {
            const ssize_t wrote = pwrite(fd_, bytes + done, size - done,
                                         static_cast<off_t>(rva) + static_cast<off_t>(done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                failed_ = true;
            } else {
                done += static_cast<std::size_t>(wrote);
            }
        }
    }

    // The location keeps the unpadded size; the padding bytes are never written.
    minidump::location_t append(const void* data, std::size_t size) {
        const std::uint32_t rva = reserve(size);
        write_at(rva, data, size);
        return {static_cast<std::uint32_t>(size), rva};
    }

    bool ok() const { return !failed_; }

private:
    int fd_;
    std::uint64_t next_ = 0;
    bool failed_ = false;
};

// Module names are stored as UTF-16: a byte length, the code units and a terminating zero.
std::uint32_t append_string(dump_file_t& file, std::string_view text, std::uint16_t* units) {
    // Takes each sequence's length from its lead byte and adds the low 6 bits of each following
    // byte; a sequence cut off at the end takes zero bits. "é", 0xC3 0xA9, gives 0x03, then (0x03
    // << 6) | 0x29 = 0xE9. Code points above 0xFFFF become a surrogate pair: 0x1F600 gives 0xD83D
    // and 0xDE00. The loop runs only while two units and the terminator still fit, so long names
    // are cut.
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size() && count + 2 <= max_name_units;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (at + i < text.size() ? text[at + i] & 0x3fu : 0u);
        }
        at += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            units[count++] = static_cast<std::uint16_t>(0xd800 + (code >> 10));
            units[count++] = static_cast<std::uint16_t>(0xdc00 + (code & 0x3ff));
        } else {
            units[count++] = static_cast<std::uint16_t>(code);
        }
    }
    units[count] = 0;
    // The length excludes the terminator, which is still written: 4 + bytes + 2 bytes in all.
    const auto bytes = static_cast<std::uint32_t>(count * 2);
    const std::uint32_t rva = file.reserve(4 + bytes + 2);
    file.write_at(rva, &bytes, 4);
    file.write_at(rva + 4, units, bytes + 2);
    return rva;
}

// "6.1.0-18-amd64" gives 6, 1 and 0.
void kernel_version(const char* release, std::uint32_t (&parts)[3]) {
    const char* at = release;
    for (std::uint32_t& part : parts) {
        part = 0;
        for (; *at >= '0' && *at <= '9'; ++at) {
            part = part * 10 + static_cast<std::uint32_t>(*at - '0');
        }
        if (*at != '.') {
            break;
        }
        ++at;
    }
}

minidump::location_t write_system_info(dump_file_t& file, workspace_t& work) {
    minidump::system_info_t info{};
    info.processor_architecture = minidump::architecture_amd64;
    info.platform_id = minidump::platform_linux;
    cpu_set_t cpus;
    // Counts the processors this process may run on, capped at 255 to fit the field.
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        const int count = CPU_COUNT(&cpus);
        info.number_of_processors = static_cast<std::uint8_t>(count > 255 ? 255 : count);
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the vendor text in ebx, edx and ecx, in that order. Leaf 1 returns the family
    // in bits 8 to 11 of eax and the model and stepping in its low byte.
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
        info.vendor_id[0] = ebx;
        info.vendor_id[1] = edx;
        info.vendor_id[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        info.version_information = eax;
        info.feature_information = edx;
        info.processor_level = static_cast<std::uint16_t>((eax >> 8) & 0xf);
        info.processor_revision = static_cast<std::uint16_t>(eax & 0xff);
    }
    utsname names{};
    if (uname(&names) == 0) {
        std::uint32_t parts[3];
        kernel_version(names.release, parts);
        info.major_version = parts[0];
        info.minor_version = parts[1];
        info.build_number = parts[2];
    }
    // The service-pack text of the format carries the kernel's own description.
    char description[sizeof names.sysname + sizeof names.release + sizeof names.version + 3];
    // Joins sysname, release and version with spaces and drops the last space; the buffer holds
    // the three fields plus three spaces.
    std::size_t length = 0;
    for (const char* part : {names.sysname, names.release, names.version}) {
        const std::size_t part_length = strnlen(part, sizeof names.version);
        std::memcpy(description + length, part, part_length);
        length += part_length;
        description[length++] = ' ';
    }
    info.csd_version_rva =
        append_string(file, std::string_view(description, length > 0 ? length - 1 : 0), work.name);
    return file.append(&info, sizeof info);
}

// The crashing thread first, from the signal frame; every other thread stopped and read.
std::size_t collect_threads(workspace_t& work, pid_t pid, const crash_context_t& crash) {
    // The crashing thread always takes slot 0, which write_exception relies on. It is left
    // unstopped because its registers come from the crash context. A thread that fails to stop
    // gives up its slot to the next id, so it is left out.
    std::size_t count = 0;
    work.threads[count].id = crash.thread_id;
    work.threads[count].context = context_from_crash(crash);
    ++count;
    const std::size_t listed = list_threads(pid, work.thread_ids);
    for (std::size_t i = 0; i < listed && count < max_threads; ++i) {
        thread_record_t& thread = work.threads[count];
        thread.id = work.thread_ids[i];
        if (thread.id != crash.thread_id && stop_thread(thread.id, thread.context)) {
            thread.stopped = true;
            ++count;
        }
    }
    return count;
}

// The stack's mapping: the one holding the stack pointer, or after a stack overflow, with the
// pointer in the guard gap below the stack, the mapping just above it.
bool stack_mapping(std::string_view maps, std::uint64_t sp, mapping_t& found) {
    // /proc maps lists mappings by rising address, so the first one starting above sp is the one
    // just above a guard gap. That mapping is accepted only within max_guard_gap: an sp of
    // 0x7ffd0000ff00 below a mapping at 0x7ffd00010000 is 0x100 away and counts.
    if (mapping_containing(maps, sp, found)) {
        return true;
    }
    maps_reader_t reader(maps);
    mapping_t mapping;
    while (reader.next(mapping)) {
        if (mapping.start > sp) {
            found = mapping;
            return mapping.start - sp <= max_guard_gap;
        }
    }
    return false;
}

// From just below the stack pointer to the top of the stack's mapping.
void copy_stack(dump_file_t& file, workspace_t& work, pid_t pid, std::string_view maps,
                thread_record_t& thread) {
    mapping_t mapping;
    const std::uint64_t sp = thread.context.rsp;
    if (!stack_mapping(maps, sp, mapping)) {
        return;
    }
    // Starts red_zone bytes below sp, but not before the mapping. After an overflow sp lies below
    // the mapping, so the copy starts at the mapping's start. The size runs to the mapping's end,
    // at most max_stack_bytes.
    const std::uint64_t start = sp - red_zone > mapping.start ? sp - red_zone : mapping.start;
    const std::uint64_t size =
        mapping.end - start < max_stack_bytes ? mapping.end - start : max_stack_bytes;
    const std::uint32_t rva = file.reserve(size);
    for (std::uint64_t done = 0; done < size; done += copy_chunk) {
        const std::size_t piece = size - done < copy_chunk ? size - done : copy_chunk;
        // Unreadable pieces are written as zeros, so every reserved byte stays at the offset
        // recorded for it.
        if (!read_process_memory(pid, start + done, work.chunk, piece)) {
            std::memset(work.chunk, 0, piece);
        }
        file.write_at(rva + static_cast<std::uint32_t>(done), work.chunk, piece);
    }
    thread.stack = {start, {static_cast<std::uint32_t>(size), rva}};
}

minidump::location_t write_thread_list(dump_file_t& file, const workspace_t& work,
                                       std::size_t count) {
    const auto number = static_cast<std::uint32_t>(count);
    // A count word, then one record per thread in slot order; a thread without a stack copy gets
    // an empty stack descriptor.
    const std::size_t size = 4 + count * sizeof(minidump::thread_t);
    const std::uint32_t rva = file.reserve(size);
    file.write_at(rva, &number, 4);
    for (std::size_t i = 0; i < count; ++i) {
        minidump::thread_t record{};
        record.thread_id = static_cast<std::uint32_t>(work.threads[i].id);
        record.stack = work.threads[i].stack;
        record.context = work.threads[i].context_location;
        file.write_at(rva + 4 + static_cast<std::uint32_t>(i * sizeof record), &record,
                      sizeof record);
    }
    return {static_cast<std::uint32_t>(size), rva};
}

minidump::location_t write_memory_list(dump_file_t& file, const workspace_t& work,
                                       std::size_t count) {
    // Threads are counted first so the list's size is known before it is reserved. Each descriptor
    // points at stack bytes copy_stack already wrote, so no memory is copied again.
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        number += work.threads[i].stack.memory.data_size > 0 ? 1 : 0;
    }
    const std::size_t size = 4 + number * sizeof(minidump::memory_descriptor_t);
    const std::uint32_t rva = file.reserve(size);
    file.write_at(rva, &number, 4);
    std::uint32_t at = rva + 4;
    for (std::size_t i = 0; i < count; ++i) {
        if (work.threads[i].stack.memory.data_size > 0) {
            file.write_at(at, &work.threads[i].stack, sizeof(minidump::memory_descriptor_t));
            at += sizeof(minidump::memory_descriptor_t);
        }
    }
    return {static_cast<std::uint32_t>(size), rva};
}

minidump::location_t write_module_list(dump_file_t& file, workspace_t& work, pid_t pid,
                                       std::string_view maps) {
    const std::size_t count = modules_from_maps(maps, work.modules);
    // Each name and build-id record is appended before the list is reserved, so their offsets are
    // known when the module records are written.
    for (std::size_t i = 0; i < count; ++i) {
        module_record_t& record = work.module_records[i];
        record.module = work.modules[i];
        record.name_rva = append_string(file, record.module.path, work.name);
        struct {
            std::uint32_t signature = minidump::codeview_elf_build_id;
            std::uint8_t build_id[max_build_id];
        } codeview;
        // The record holds only the 4-byte signature and the id's bytes; a module with no readable
        // id gets an empty location.
        const std::size_t id_length = read_build_id(pid, record.module.base, codeview.build_id);
        record.codeview =
            id_length > 0 ? file.append(&codeview, 4 + id_length) : minidump::location_t{};
    }
    const auto number = static_cast<std::uint32_t>(count);
    const std::size_t size = 4 + count * sizeof(minidump::module_t);
    const std::uint32_t rva = file.reserve(size);
    file.write_at(rva, &number, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const module_record_t& record = work.module_records[i];
        minidump::module_t module{};
        module.base_of_image = record.module.base;
        // The image's extent comes from the module's range in maps, clamped to 32 bits.
        const std::uint64_t image_size = record.module.end - record.module.base;
        module.size_of_image =
            static_cast<std::uint32_t>(image_size < UINT32_MAX ? image_size : UINT32_MAX);
        module.module_name_rva = record.name_rva;
        module.codeview_record = record.codeview;
        file.write_at(rva + 4 + static_cast<std::uint32_t>(i * sizeof module), &module,
                      sizeof module);
    }
    return {static_cast<std::uint32_t>(size), rva};
}

minidump::location_t write_exception(dump_file_t& file, const crash_context_t& crash,
                                     const thread_record_t& crashing) {
    minidump::exception_stream_t exception{};
    exception.thread_id = static_cast<std::uint32_t>(crash.thread_id);
    // The signal number goes into the exception code, the signal code into the flags, and the
    // fault address from the crash context into the address.
    exception.exception_record.exception_code = static_cast<std::uint32_t>(crash.signal_number);
    exception.exception_record.exception_flags = static_cast<std::uint32_t>(crash.signal_code);
    exception.exception_record.exception_address = crash.fault_address;
    exception.thread_context = crashing.context_location;
    return file.append(&exception, sizeof exception);
}

bool write_streams(dump_file_t& file, workspace_t& work, pid_t pid, const crash_context_t& crash,
                   std::size_t thread_count) {
    // Maps is read first because the stack lookup and the module list both search it.
    const std::size_t maps_length = read_proc_file(pid, "maps", work.maps);
    const std::string_view maps(work.maps, maps_length);

    constexpr std::size_t stream_count = 8;
    // Reserved first on an empty file, the header lands at offset 0 and the 96-byte directory at
    // 32.
    const std::uint32_t header_rva = file.reserve(sizeof(minidump::header_t));
    const std::uint32_t directory_rva = file.reserve(stream_count * sizeof(minidump::directory_t));

    for (std::size_t i = 0; i < thread_count; ++i) {
        thread_record_t& thread = work.threads[i];
        thread.context_location = file.append(&thread.context, sizeof thread.context);
        copy_stack(file, work, pid, maps, thread);
    }
    const std::size_t status_length = read_proc_file(pid, "status", work.status);
    const std::size_t command_line_length = read_proc_file(pid, "cmdline", work.command_line);

    // The list's elements are evaluated in order, so the streams follow each other in the file as
    // listed. The thread list and memory list depend on the contexts and stacks written above.
    const minidump::directory_t directory[stream_count] = {
        {minidump::system_info_stream, write_system_info(file, work)},
        {minidump::exception_stream, write_exception(file, crash, work.threads[0])},
        {minidump::thread_list_stream, write_thread_list(file, work, thread_count)},
        {minidump::module_list_stream, write_module_list(file, work, pid, maps)},
        {minidump::memory_list_stream, write_memory_list(file, work, thread_count)},
        {minidump::linux_proc_status_stream, file.append(work.status, status_length)},
        {minidump::linux_maps_stream, file.append(work.maps, maps_length)},
        {minidump::linux_cmd_line_stream, file.append(work.command_line, command_line_length)},
    };
    file.write_at(directory_rva, directory, sizeof directory);

    minidump::header_t header{};
    header.signature = minidump::signature;
    header.version = minidump::format_version;
    header.stream_count = stream_count;
    header.stream_directory_rva = directory_rva;
    // Seconds since the epoch, cut to 32 bits.
    header.time_date_stamp = static_cast<std::uint32_t>(std::time(nullptr));
    file.write_at(header_rva, &header, sizeof header);
    return file.ok();
}

}  // namespace

bool write_minidump(int fd, pid_t pid, const crash_context_t& crash) {
    // An anonymous mapping gives zeroed memory without touching the heap; placement new then runs
    // the members' initializers.
    void* memory = mmap(nullptr, sizeof(workspace_t), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    auto* work = new (memory) workspace_t;
    const std::size_t thread_count = collect_threads(*work, pid, crash);
    dump_file_t file(fd);
    const bool written = write_streams(file, *work, pid, crash, thread_count);
    // Stopped threads are resumed whether or not the dump was written; fd stays open for the
    // caller.
    for (std::size_t i = 0; i < thread_count; ++i) {
        if (work->threads[i].stopped) {
            resume_thread(work->threads[i].id);
        }
    }
    munmap(memory, sizeof(workspace_t));
    return written;
}

}  // namespace crash_dump
