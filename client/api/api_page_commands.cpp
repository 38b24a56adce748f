// The commands that concern the pages themselves: their log lines and options.
#include "client/api/base_api_impl.hpp"
#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/log_format.hpp"

namespace tovik {

std::string base_api_t::impl::no_operation(const std::string&) {
    return {};
}

std::string base_api_t::impl::write_log(const std::string& params) {
    log_format(web_log, logger::level_t::info, "%s", params);
    return make_result(0, "", "", false);
}

std::string base_api_t::impl::cmd_opt(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "parse json fail", "parse json exception", false);
    }
    // Each option type queues its work here; every well-formed option answers success.
    if (object["type"].isString() && object["type"].asString() == "varnel_get_log") {
        queue_player_log();
    }
    return make_result(0, "", "", false);
}

}  // namespace tovik
