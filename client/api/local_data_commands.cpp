/*
 * Carries out the pages' storage commands across four places. An in-memory cache is grouped by
 * type. A key-value store lives in config/local_data.dat next to the executable. A raw text file
 * holds whatever a page last wrote, and INI settings are kept in config/config.ini. Commands that
 * parse JSON answer through make_result and turn exceptions into failure envelopes, with the
 * exception's text where one is caught. The cache and raw-file commands take their parameters as
 * plain text and mostly answer empty. write_ini checks its texts before writing so a page cannot
 * add lines to the settings file.
 */
#include "client/api/local_data_commands.hpp"

#include <exception>
#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/js_literal.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

// config_file is passed to the INI functions as given, while page_text_file is resolved through
// path_in_exe_dir.
const std::wstring config_file = L"config/config.ini";
const std::wstring page_text_file = L"config/local.data";

std::string parse_failure() {
    return make_result(-1, "parse json fail", "parse json exception", false);
}

// Example: ("a", "") gives {"key":"a","val":""}.
Json::Value key_and_value(const std::string& key, const std::string& value) {
    Json::Value data(Json::objectValue);
    data["key"] = key;
    data["val"] = value;
    return data;
}

// Why the settings would be damaged by writing these texts, or empty when they are safe. A
// line break would start a line of its own (a forged section or key), a NUL would cut the
// text short; "=" ends a key and "]" a section name.
std::string unsafe_ini_text(const std::wstring& section, const std::wstring& key,
                            const std::wstring& value) {
    // The length 3 keeps the NUL; built from the literal alone, the string would stop before it.
    const std::wstring line_ends(L"\r\n\0", 3);
    for (const std::wstring* text : {&section, &key, &value}) {
        if (text->find_first_of(line_ends) != std::wstring::npos) {
            return "bad input: line break or NUL in section, key or value";
        }
    }
    // Only the key is checked for "=", so a value may contain it.
    if (key.find_first_of(L"=]") != std::wstring::npos) {
        return "bad input: \"=\" or \"]\" in key";
    }
    if (section.find(L']') != std::wstring::npos) {
        return "bad input: \"]\" in section";
    }
    return {};
}

}  // namespace

// The store's file sits in the executable's folder, and the log callable is moved into it.
local_data_commands_t::local_data_commands_t(setup_t setup)
    : store_(path_in_exe_dir(L"config/local_data.dat"), std::move(setup.log)) {}

void local_data_commands_t::load() {
    store_.load();
}

std::string local_data_commands_t::write_cache_data(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return {};
    }
    try {
        // Any JSON value is accepted under value and appended under the type's text.
        cache_.append(member_text(object, "type"), object["value"]);
    } catch (const std::exception&) {
        // Malformed cache writes are ignored, as the pages expect no answer.
    }
    return {};
}

std::string local_data_commands_t::read_cache_data(const std::string& params) {
    // params is the cache type as plain text, not JSON.
    return make_result(0, "", cache_.read(params), false);
}

std::string local_data_commands_t::clear_cache_data(const std::string& params) {
    cache_.clear(params);
    return {};
}

std::string local_data_commands_t::write_file(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "write file fail", "", false);
    }
    try {
        // Errors from reading the members or from the store both turn into a failure carrying the
        // exception's text.
        store_.set(member_text(object, "key"), member_text(object, "val"));
        return make_result(0, "", "", false);
    } catch (const std::exception& e) {
        return make_result(-1, "write file fail", e.what(), false);
    }
}

std::string local_data_commands_t::read_file(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "read file fail", "", false);
    }
    try {
        const std::string key = member_text(object, "key");
        // A key the store does not hold reads back as an empty value rather than a failure.
        return make_result(0, "", key_and_value(key, store_.get(key).value_or("")), false);
    } catch (const std::exception& e) {
        return make_result(-1, "read file fail", e.what(), false);
    }
}

std::string local_data_commands_t::remove_file(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return make_result(-1, "remove file fail", "", false);
    }
    try {
        store_.erase(member_text(object, "key"));
        return make_result(0, "", "", false);
    } catch (const std::exception& e) {
        return make_result(-1, "remove file fail", e.what(), false);
    }
}

std::string local_data_commands_t::write_to_local(const std::string& params) {
    // The whole params text is written as it came, without parsing, and the result of the write is
    // ignored.
    write_whole_file(path_in_exe_dir(page_text_file), params);
    return {};
}

std::string local_data_commands_t::read_from_local(const std::string&) {
    // The answer goes into the callback's literal unchanged, and the file holds whatever a page
    // stored: encoded so that the page reads back exactly the stored bytes and nothing runs.
    return js_literal_encode(read_whole_file(path_in_exe_dir(page_text_file)));
}

std::string local_data_commands_t::read_ini(const std::string& params) {
    Json::Value object;
    std::string section;
    std::string key;
    try {
        if (!parse_params(params, object)) {
            return parse_failure();
        }
        section = member_text(object, "section");
        key = member_text(object, "key");
    } catch (const std::exception&) {
        return parse_failure();
    }
    // The texts are converted from cp936 for the lookup. A missing entry reads as the empty
    // default.
    const std::wstring value =
        read_ini_value(config_file, cp936_to_wide(section), cp936_to_wide(key), L"");
    // The answer echoes the key text as the page sent it, with the value converted back to cp936.
    return make_result(0, "", key_and_value(key, wide_to_cp936(value)), false);
}

std::string local_data_commands_t::write_ini(const std::string& params) {
    Json::Value object;
    std::wstring section;
    std::wstring key;
    std::wstring value;
    try {
        if (!parse_params(params, object)) {
            return parse_failure();
        }
        section = cp936_to_wide(member_text(object, "section"));
        key = cp936_to_wide(member_text(object, "key"));
        // The value arrives under "v", not "val" as in the store commands.
        value = cp936_to_wide(member_text(object, "v"));
    } catch (const std::exception&) {
        return parse_failure();
    }
    // The check runs after conversion, so it sees the same characters that would be written.
    if (const std::string unsafe = unsafe_ini_text(section, key, value); !unsafe.empty()) {
        return make_result(-1, "write ini fail", unsafe, false);
    }
    // Nothing reaches the file unless all three texts passed the check above.
    if (!write_ini_value(config_file, section, key, value)) {
        return make_result(-1, "write ini fail", "write ini fail", false);
    }
    return make_result(0, "", "", false);
}

}  // namespace tovik
