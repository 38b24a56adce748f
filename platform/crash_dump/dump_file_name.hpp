#pragma once
// The dump's file name, "<program>[<version>]-YYYYMMDDhhmmss.dmp", built without allocating so
// that the crash handler can build it.
#include <cstdint>
#include <span>
#include <string_view>

namespace crash_dump {

// prefix is "<program>[<version>]-"; local_seconds the local time as seconds since
// 1970-01-01 00:00:00. Writes a terminated name into out; false when it does not fit.
bool format_dump_name(std::span<char> out, std::string_view prefix, std::int64_t local_seconds);

// The name a dump has until it is complete, ".<pid>.dmp.part": hidden, and apart from the
// dump another program of the same folder may be writing.
bool format_temporary_name(std::span<char> out, long pid);

}  // namespace crash_dump
