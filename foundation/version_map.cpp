/*
 * Builds the version map from the JSON text in [config] version of config/version.ini, which is
 * turned into code page 936 bytes before parsing. The "default" member fills the "default" key,
 * and each object in "ver" maps its "ser" string to its "cli" string.
 */
#include "foundation/version_map.hpp"

#include "foundation/config.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

// A missing member reads as empty; a member of another type is an error, not a conversion.
std::string string_member(const Json::Value& object, const char* name) {
    const Json::Value& member = object[name];
    if (!member.isNull() && !member.isString()) {
        throw std::runtime_error(std::string("member '") + name + "' is not a string");
    }
    return member.asString();
}

}  // namespace

version_map_t read_version_map(const logger::log_fn_t& log) {
    return parse_version_map(
        wide_to_cp936(read_ini_value(L"config/version.ini", L"config", L"version", L"")), log);
}

version_map_t parse_version_map(const std::string& json, const logger::log_fn_t& log) {
    version_map_t map;
    Json::Value root;
    // Text that cannot be parsed gives an empty map.
    if (!parse_json(json, root)) {
        return map;
    }
    try {
        if (!root.isObject()) {
            throw std::runtime_error("version config is not an object");
        }
        // A missing "default" still adds the key, with an empty value.
        map["default"] = string_member(root, "default");
        const Json::Value& versions = root["ver"];
        if (!versions.isNull() && !versions.isArray()) {
            throw std::runtime_error("member 'ver' is not an array");
        }
        for (const auto& entry : versions) {
            if (!entry.isObject()) {
                throw std::runtime_error("entry of 'ver' is not an object");
            }
            // A later entry with the same "ser" overwrites an earlier one.
            map[string_member(entry, "ser")] = string_member(entry, "cli");
        }
    } catch (const std::exception& e) {
        // Entries stored before the error stay in the returned map; the ones after it are lost.
        log_format(log, logger::level_t::error, "parse ver cfg exception:%s,json=%s", e.what(),
                   json);
    }
    return map;
}

}  // namespace tovik
