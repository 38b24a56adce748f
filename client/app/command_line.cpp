/*
 * Scans the arguments once, left to right. --activity_id and --fhpos are written through the given
 * setting writer, and --update is only noted. A failed write is logged and the scan goes on.
 */
#include "client/app/command_line.hpp"

#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik::app {

bool apply_command_line(const std::vector<std::wstring>& args, const logger::log_fn_t& log,
                        const write_setting_fn_t& write_setting) {
    // A single argument is never examined: only two or more count as a command line.
    if (args.size() < 3) {
        return false;
    }
    // Joins the arguments with single spaces for the log line only, e.g. {"client", "--update",
    // "x"} logs "client --update x".
    std::wstring whole;
    for (const auto& arg : args) {
        whole += (whole.empty() ? L"" : L" ") + arg;
    }
    log_format(log, logger::level_t::info, "cmd=%s", wide_to_utf8(whole));

    bool update = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        const bool has_argument = i + 1 < args.size();
        // --activity_id consumes its value, so "--activity_id --update" stores "--update" as the
        // id and does not set update.
        if (option == L"--activity_id" && has_argument) {
            const std::wstring& id = args[++i];
            if (write_setting(L"biz", L"activity_id", id)) {
                log_format(log, logger::level_t::info, "set pact_id ok:activity_id=%s",
                           wide_to_utf8(id));
            } else {
                log_format(log, logger::level_t::error, "set pact_id fail:activity_id=%s",
                           wide_to_utf8(id));
            }
        } else if (option == L"--fhpos" && has_argument) {
            // The argument stays on the line and is examined as an option in its turn.
            const std::wstring gid = L"B" + args[i + 1];
            if (write_setting(L"config", L"gid", gid)) {
                log_format(log, logger::level_t::info, "set gid ok:gid=%s", wide_to_utf8(gid));
            } else {
                log_format(log, logger::level_t::warning, "set gid fail:gid=%s", wide_to_utf8(gid));
            }
        } else if (option == L"--update") {
            update = true;
        }
    }
    return update;
}

}  // namespace tovik::app
