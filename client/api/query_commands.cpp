/*
 * Answers the pages' queries about this machine: the running processes minus a fixed exclusion
 * set, system and computer facts, netbar details read from registry keys in the setup's store, and
 * the executable's path. Every command here ignores its parameters and answers a result envelope
 * with code 0.
 */
#include "client/api/query_commands.hpp"

#include <unistd.h>

#include <array>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "client/api/computer_address.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/file_version.hpp"
#include "foundation/machine_facts.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/process_list.hpp"
#include "foundation/process_stats.hpp"
#include "foundation/registry.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

// Program names carry the platform's suffix instead of ".exe".
std::wstring program_name(std::string_view windows_name) {
    // Example: "svchost.exe" becomes program_file_name("svchost"), while a name without the
    // suffix, such as "System", passes unchanged.
    std::string name(windows_name);
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
        name = platform::program_file_name(name);
    }
    return utf8_to_wide(name);
}

// Values of one netbar source, each from the first of its keys that holds it non-empty.
struct netbar_source_t {
    std::vector<const char*> keys;
    // JSON member, registry value, whether the value is a name in code page 936.
    std::vector<std::tuple<const char*, const char*, bool>> members;
};

const netbar_source_t yjf_source = {
    {"SOFTWARE\\Wow6432Node\\{2A951750-FCD4-4C2E-A5D8-D6920AA15B62}"},
    {{"id", "nbid", false}, {"netbar_name", "nbname", true}}};

const netbar_source_t wql_source = {
    {"SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}",
     "SOFTWARE\\{BDC31FE5-0C98-4906-8CFF-A1784066604A}",
     "SOFTWARE\\Wow6432Node\\{3798BE84-4E13-4b81-B8CF-5063730FF905}"},
    {{"id", "nbid", false}, {"netbar_name", "netbarname", true}, {"agid", "agid", false}}};

const netbar_source_t tovik_source = {
    {"SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}\\ktovikclient"},
    {{"id", "nid", false}, {"netbar_name", "name", true}, {"agid", "agid", false}}};

Json::Value read_source(const std::filesystem::path& store, const netbar_source_t& source) {
    Json::Value object(Json::objectValue);
    // Keys are tried in order for each member separately, so two members may come from different
    // keys.
    for (const auto& [member, value_name, is_name] : source.members) {
        std::string value;
        for (const char* key : source.keys) {
            value = read_hklm_string(store, key, value_name);
            if (!value.empty()) {
                break;
            }
        }
        // Name values are converted from code page 936 to UTF-8, others are copied as read; a
        // member that no key holds ends up an empty string.
        object[member] = is_name ? wide_to_utf8(cp936_to_wide(value)) : value;
    }
    return object;
}

// The address the client probes its reach with; reported as "family_ver".
constexpr const char* probe_address = "8.8.8.8";

}  // namespace

query_commands_t::query_commands_t(setup_t setup) : setup_(std::move(setup)) {}

const std::set<std::wstring>& query_commands_t::excluded_processes() {
    // Built once: the client's own name is the one recorded at the first query.
    std::call_once(excluded_once_, [this] {
        for (const char* name :
             {"svchost.exe", "lsm.exe", "lsass.exe", "services.exe", "winlogin.exe", "wininit.exe",
              "csrss.exe", "smss.exe", "System", "System Idle Process", "sppsvc.exe",
              "dinotify.exe", "taskhost.exe", "ktovikclient.exe", "kvoskclient.exe",
              "brenclient64.exe"}) {
            // Each name passes through program_name, so the .exe entries match this platform's
            // process names.
            excluded_.insert(program_name(name));
        }
        excluded_.insert(utf8_to_wide(exe_name_));
    });
    return excluded_;
}

std::string query_commands_t::query_process(const std::string&) {
    const auto& skip = excluded_processes();
    Json::Value list(Json::arrayValue);
    for (const auto& name : process_names()) {
        // The match is exact, case included.
        if (skip.contains(name)) {
            continue;
        }
        Json::Value entry(Json::objectValue);
        // en_name and ch_name carry the same text.
        entry["en_name"] = wide_to_utf8(name);
        entry["ch_name"] = wide_to_utf8(name);
        list.append(entry);
    }
    Json::Value data(Json::objectValue);
    data["proc_list"] = list;
    return make_result(0, "", data, false);
}

std::string query_commands_t::query_system_info(const std::string&) {
    const std::wstring own = utf8_to_wide(exe_name_);
    Json::Value data(Json::objectValue);
    data["sys_ver"] = system_version_text();
    data["cpu"] = static_cast<double>(process_cpu_load(own, setup_.sleep));
    data["memory"] = static_cast<Json::UInt64>(process_working_set(own));
    data["mac"] = mac_text();
    // The version text is converted to code page 936, not left as UTF-8.
    data["cli_version"] = wide_to_cp936(file_version_text(exe_dir() + own));
    data["family_ver"] = probe_address;
    return make_result(0, "", data, false);
}

std::string query_commands_t::query_computer_info(const std::string&) {
    Json::Value data(Json::objectValue);
    data["ip"] = computer_ip_text();
    data["mac"] = mac_text();
    // The array starts zeroed and one byte is held back, so the name stays terminated even when
    // gethostname truncates it; a failure gives an empty name.
    std::array<char, 256> name{};
    data["name"] =
        gethostname(name.data(), name.size() - 1) == 0 ? std::string(name.data()) : std::string();
    return make_result(0, "", data, false);
}

std::string query_commands_t::query_netbar_info(const std::string&) {
    Json::Value data(Json::objectValue);
    // Each source is read on its own, so a missing one only leaves its members empty.
    data["wql"] = read_source(setup_.registry_store, wql_source);
    data["yjf"] = read_source(setup_.registry_store, yjf_source);
    data["tovik"] = read_source(setup_.registry_store, tovik_source);
    return make_result(0, "", data, false);
}

std::string query_commands_t::query_jf_netbar_info(const std::string&) {
    return make_result(0, "", read_source(setup_.registry_store, yjf_source), false);
}

std::string query_commands_t::query_wql_netbar_info(const std::string&) {
    return make_result(0, "", read_source(setup_.registry_store, wql_source), false);
}

std::string query_commands_t::app_path(const std::string&) {
    // Pages expect every separator doubled, as the Windows client wrote its backslashes.
    std::string path;
    for (char c : wide_to_utf8(exe_dir())) {
        // Example: each backslash becomes two, and a path with only forward slashes comes out
        // unchanged.
        path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    Json::Value data(Json::objectValue);
    data["path"] = path;
    return make_result(0, "", data, false);
}

}  // namespace tovik
