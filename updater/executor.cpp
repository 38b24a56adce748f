#include "updater/executor.hpp"

#include <charconv>
#include <string_view>

#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/replacement_journal.hpp"
#include "foundation/text_conversion.hpp"
#include "updater/auto_updater.hpp"

namespace tovik {
namespace {

// The instance that replaced itself runs the file it was started from, which its replacement
// moved to the backup name and its sweep may have removed since.
bool runs_this_updater(const update_system_t& system, std::uint32_t id) {
    if (id == system.own_id) {
        return false;
    }
    std::wstring running = system.process_executable(id);
    constexpr std::wstring_view deleted = L" (deleted)";
    if (running.size() > deleted.size() &&
        running.compare(running.size() - deleted.size(), deleted.size(), deleted) == 0) {
        running.resize(running.size() - deleted.size());
    }
    return !running.empty() &&
           (running == system.own_exe ||
            running == utf8_to_wide(backup_name(to_path(system.own_exe)).string()));
}

}  // namespace

bool run_executor(const logger::log_fn_t& log, const update_system_t& system,
                  const std::wstring& process_id) {
    log_format(log, logger::level_t::info, "run auto update executor[%s]", executor_argument);
    std::string text = wide_to_utf8(process_id);
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) {
        log_format(log, logger::level_t::error, "invalid process id[%s]", text);
        return false;
    }
    // Any other process is not this mode's to end, whoever asks.
    if (id != 0 && !runs_this_updater(system, id)) {
        log_format(log, logger::level_t::error, "process[%s] is not this updater, not ended", text);
        return false;
    }
    if (id != 0 && !system.terminate_process(id)) {
        log_format(log, logger::level_t::error, "terminate process[%s] failed", text);
        return false;
    }
    return start_with_retries(system, system.own_exe, L"");
}

}  // namespace tovik
