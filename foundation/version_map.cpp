#include "foundation/version_map.hpp"

#include "foundation/config.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {

version_map_t read_version_map(const logger::log_fn_t& log) {
    return parse_version_map(
        wide_to_cp936(read_ini_value(L"config/version.ini", L"config", L"version", L"")), log);
}

version_map_t parse_version_map(const std::string& json, const logger::log_fn_t& log) {
    version_map_t map;
    Json::Value root;
    if (!parse_json(json, root)) {
        return map;
    }
    try {
        map["default"] = root["default"].asString();
        for (const auto& entry : root["ver"]) {
            map[entry["ser"].asString()] = entry["cli"].asString();
        }
    } catch (const std::exception& e) {
        log_format(log, logger::level_t::error, "parse ver cfg exception:%s,json=%s", e.what(),
                   json);
    }
    return map;
}

}  // namespace tovik
