/*
 * Tests resolve_target, which turns a request target into a path relative to the document root or
 * reports it as a bad request or as not found.
 */
#include "client/server/target_path.hpp"

#include <gtest/gtest.h>

namespace {

using tovik::server::resolve_target;
using tovik::server::target_status_t;

// Query and fragment are dropped, empty and dot segments collapse, percent escapes decode into
// bytes, and an absolute-form target loses its scheme and host. Climbing above the root, plainly
// or encoded, broken or NUL escapes, a raw NUL, a missing leading slash and an asterisk are bad
// requests. Private folders and the top-level log file are not found in any letter case, but only
// at the top level, and the root itself is not found either.
TEST(resolve_target, decoding_climbing_and_private_folders) {
    const struct {
        std::string_view target;
        target_status_t status;
        const char* relative;
    } cases[] = {
        {"/html/index.html", target_status_t::ok, "html/index.html"},
        {"/html/index.html?a=..#b", target_status_t::ok, "html/index.html"},
        {"/html//./a%20b.html", target_status_t::ok, "html/a b.html"},
        {"/html/%E4%B8%AD.png", target_status_t::ok, "html/\xe4\xb8\xad.png"},
        {"/html/config/x.js", target_status_t::ok, "html/config/x.js"},
        {"/configs/x", target_status_t::ok, "configs/x"},
        {"HTTP://host:80/html/a.js", target_status_t::ok, "html/a.js"},
        {"/..", target_status_t::bad_request, ""},
        {"/html/..%2f..%2fetc/passwd", target_status_t::bad_request, ""},
        {"/html/%2e%2e/config/config.ini", target_status_t::bad_request, ""},
        {"/html/%2E./x", target_status_t::bad_request, ""},
        {"/html/a%2", target_status_t::bad_request, ""},
        {"/html/a%zz", target_status_t::bad_request, ""},
        {"/html/a%00b", target_status_t::bad_request, ""},
        {std::string_view("/html/a\0.js", 11), target_status_t::bad_request, ""},
        {"html/index.html", target_status_t::bad_request, ""},
        {"*", target_status_t::bad_request, ""},
        {"/config/config.ini", target_status_t::not_found, ""},
        {"/Config/local.data", target_status_t::not_found, ""},
        {"/%2Fconfig/config.ini", target_status_t::not_found, ""},
        {"/./log/x.log", target_status_t::not_found, ""},
        {"/dump/a.dmp", target_status_t::not_found, ""},
        {"/UPDATETEMP/update", target_status_t::not_found, ""},
        {"/config", target_status_t::not_found, ""},
        {"/varnel.log", target_status_t::not_found, ""},
        {"/VARNEL.LOG", target_status_t::not_found, ""},
        {"/Varnel/logs/varnel.log", target_status_t::not_found, ""},
        {"/varnel/Logs/", target_status_t::not_found, ""},
        {"/Varnel/20240101.1/Varnel", target_status_t::ok, "Varnel/20240101.1/Varnel"},
        {"/Varnel/logsx/a.txt", target_status_t::ok, "Varnel/logsx/a.txt"},
        {"/html/varnel.log", target_status_t::ok, "html/varnel.log"},
        {"/", target_status_t::not_found, ""},
        {"//", target_status_t::not_found, ""},
    };
    for (const auto& entry : cases) {
        // Preset so that an ok case proves resolve_target wrote the path rather than leaving the
        // string as it was.
        std::string relative = "stale";
        EXPECT_EQ(resolve_target(entry.target, relative), entry.status) << entry.target;
        if (entry.status == target_status_t::ok) {
            EXPECT_EQ(relative, entry.relative) << entry.target;
        }
    }
}

}  // namespace
