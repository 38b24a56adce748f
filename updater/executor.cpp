#include "updater/executor.hpp"

#include <charconv>

#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"
#include "updater/auto_updater.hpp"

namespace tovik {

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
    if (id != 0 && !system.terminate_process(id)) {
        log_format(log, logger::level_t::error, "terminate process[%s] failed", text);
        return false;
    }
    return start_with_retries(system, system.own_exe, L"");
}

}  // namespace tovik
