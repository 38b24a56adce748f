/*
 * Answers the pages' log and option commands with a result envelope: write_log hands the raw
 * parameter text to the web log, and cmd_opt acts on the option's type through the setup's
 * callables.
 */
#include "client/api/page_commands.hpp"

#include <json/json.h>

#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/log_format.hpp"

namespace tovik {

page_commands_t::page_commands_t(setup_t setup) : setup_(std::move(setup)) {}

std::string page_commands_t::write_log(const std::string& params) {
    // The line goes in as the argument of "%s", so a % in the page's text is printed as is, not
    // read as a format.
    log_format(setup_.web_log, logger::level_t::info, "%s", params);
    return make_result(0, "", "", false);
}

std::string page_commands_t::cmd_opt(const std::string& params) {
    Json::Value object;
    // Only text that fails to parse answers -1.
    if (!parse_params(params, object)) {
        return make_result(-1, "parse json fail", "parse json exception", false);
    }
    // Each option type queues its work here; every well-formed option answers success.
    if (object["type"].isString() && object["type"].asString() == "varnel_get_log" &&
        setup_.queue_player_log) {
        setup_.queue_player_log();
    }
    return make_result(0, "", "", false);
}

}  // namespace tovik
