/*
 * Reads the updater's settings from the [update] section of config/update.ini on every call, with
 * defaults built from the update server and the platform constants; the netbar switch comes from
 * [config] mode in config/config.ini instead. Nothing is kept between calls, so each getter
 * reflects the files as they are when it is called.
 */
#include "updater/update_settings.hpp"

#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/update_server.hpp"

namespace tovik {
namespace {

constexpr const wchar_t* update_ini = L"config/update.ini";

// Empty without a server: nothing is fetched from a host nobody named.
std::wstring server_url(const wchar_t* path) {
    const std::wstring server = update_server();
    return server.empty() ? server : server + path;
}

std::wstring read_update_value(const wchar_t* key, const std::wstring& def) {
    return read_ini_value(update_ini, L"update", key, def);
}

}  // namespace

bool is_netbar_mode() {
    // The value is compared after conversion to UTF-8, so it must be exactly "nb", case included;
    // a missing key gives the empty default and so false.
    return wide_to_utf8(read_ini_value(L"config/config.ini", L"config", L"mode", L"")) == "nb";
}

std::wstring self_manifest_url() {
    return read_update_value(L"self_url", server_url(self_manifest_path));
}

std::wstring client_manifest_url() {
    // The default URL is built even when the key is set; in netbar mode only the default's path
    // changes, to the netbar manifest.
    std::wstring url = read_update_value(L"url", server_url(client_manifest_path));
    if (is_netbar_mode()) {
        // Read again so that an explicit value wins in both modes.
        url = read_update_value(L"url", server_url(netbar_manifest_path));
    }
    return url;
}

std::wstring client_exe_name() {
    return read_update_value(L"exe",
                             utf8_to_wide(platform::program_file_name(platform::client_program)));
}

std::wstring client_dir() {
    std::wstring dir = read_update_value(L"path", exe_dir());
    // An empty folder stays empty, so client_exe_path() then gives the bare file name; a trailing
    // slash or backslash of either kind is kept, not doubled. For example, "/opt/app" gains the
    // platform separator.
    if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') {
        dir.push_back(platform::path_separator);
    }
    return dir;
}

std::wstring client_exe_path() {
    return client_dir() + client_exe_name();
}

std::wstring manifest_public_key() {
    return read_update_value(L"public_key", L"");
}

std::wstring update_proxy() {
    return read_update_value(L"proxy", L"");
}

}  // namespace tovik
