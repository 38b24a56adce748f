#pragma once
// Writes a minidump beside the executable when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): "Dump/<program>[<version>]-YYYYMMDDhhmmss.dmp", the folder
// created when needed. The handler that was there before then gets the signal as if ours had
// never run, so the process still ends with it. Everything the handler needs is prepared here;
// the dump itself is written by a copy of the crashed process, which reads the original through
// ptrace and /proc.
#include <filesystem>
#include <string_view>

namespace crash_dump {

// executable: the program's path (its folder holds Dump, its file name without extension names
// the dumps, "Crash" when it has none); version: the program's file version text. False when
// the handler could not be installed (or was installed already).
bool install_crash_handler(const std::filesystem::path& executable, std::string_view version);

// The same for the running program, with the version stamped into its executable.
bool install_crash_handler_for_running_program();

}  // namespace crash_dump
