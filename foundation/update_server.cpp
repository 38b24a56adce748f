/*
 * Reads the [update] section of config/update.ini, trimming trailing slashes from the server so
 * that paths can be appended to it.
 */
#include "foundation/update_server.hpp"

#include "foundation/config.hpp"

namespace tovik {
namespace {

std::wstring update_value(const wchar_t* key) {
    return read_ini_value(L"config/update.ini", L"update", key, L"");
}

}  // namespace

std::wstring update_server() {
    std::wstring server = update_value(L"server");
    while (!server.empty() && server.back() == L'/') {
        server.pop_back();
    }
    return server;
}

bool updates_configured() {
    return !update_server().empty() || !update_value(L"url").empty();
}

}  // namespace tovik
