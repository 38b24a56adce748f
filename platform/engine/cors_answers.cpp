/*
 * Builds the Fetch-domain interception patterns and, for each paused request, the command that
 * answers it as though the server had allowed the cross-origin read. fetch_patterns decides which
 * requests pause, and at_response_stage tells the two pause stages apart. cross_origin_consent
 * then either fulfils a preflight locally with a 204 that carries allow headers, or continues a
 * real response with the server's own headers plus the allowing ones. Header names are matched
 * without regard to case throughout, and nothing is kept between calls.
 */
#include "platform/engine/cors_answers.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace engine {
namespace {

// Compares byte by byte without regard to case, and names of different lengths never match. The
// cast to unsigned char keeps std::tolower defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A request header by its name in any case; empty when absent.
std::string request_header(const Json::Value& request, std::string_view name) {
    // A missing "headers" member reads as a null value with no member names, which gives the empty
    // result below.
    const Json::Value& headers = request["headers"];
    for (const auto& key : headers.getMemberNames()) {
        // The first key in member order that matches wins, so "origin" finds an "Origin" key.
        if (same_name(key, name)) {
            return headers[key].asString();
        }
    }
    return {};
}

// One {name, value} entry, the shape used for the responseHeaders list in the Fetch commands built
// below.
Json::Value header(const std::string& name, const std::string& value) {
    Json::Value entry;
    entry["name"] = name;
    entry["value"] = value;
    return entry;
}

// What the server itself said about cross-origin reads gives way to the consent.
bool consent_header(const std::string& name) {
    // The prefix is 21 characters long. For example, "Access-Control-Allow-Origin" starts with it
    // and is dropped, so the server's own value never appears beside the consent's. Shorter names
    // fail the size check before any comparison is made.
    constexpr std::string_view allow = "access-control-allow-";
    return (name.size() >= allow.size() && same_name(name.substr(0, allow.size()), allow)) ||
           same_name(name, "access-control-expose-headers");
}

// A null type leaves resourceType out, so the pattern matches every resource type at that stage.
Json::Value pattern(const char* type, const char* stage) {
    Json::Value entry;
    entry["urlPattern"] = "*";
    if (type != nullptr) {
        entry["resourceType"] = type;
    }
    entry["requestStage"] = stage;
    return entry;
}

}  // namespace

Json::Value fetch_patterns(bool every_request, bool cross_origin_consent) {
    // Stays an empty array when both flags are false.
    Json::Value patterns(Json::arrayValue);
    if (every_request) {
        patterns.append(pattern(nullptr, "Request"));
    }
    if (cross_origin_consent) {
        // Chromium reports a fetch's preflight with the fetch's own type.
        for (const char* type : {"Fetch", "XHR"}) {
            // A catch-all request pattern already pauses these, so a second one is skipped. For
            // example, (true, true) gives three patterns: the catch-all plus Fetch and XHR at the
            // response stage. (false, true) gives four.
            if (!every_request) {
                patterns.append(pattern(type, "Request"));
            }
            patterns.append(pattern(type, "Response"));
        }
    }
    return patterns;
}

bool at_response_stage(const Json::Value& paused) {
    // A request still at the request stage has neither member. A response stage carries one or the
    // other.
    return paused.isMember("responseStatusCode") || paused.isMember("responseErrorReason");
}

std::optional<fetch_command_t> cross_origin_consent(const Json::Value& paused) {
    const Json::Value& request = paused["request"];
    const std::string origin = request_header(request, "Origin");
    // Without an Origin header the request is not a CORS one, so the server's answer is left
    // alone.
    if (origin.empty()) {
        return std::nullopt;
    }
    fetch_command_t command;
    command.params["requestId"] = paused["requestId"];
    // The reference points into command.params, so each later append lands in the command itself.
    // Credentialed reads need the exact origin echoed back rather than "*", which is why Origin is
    // copied.
    Json::Value& headers = command.params["responseHeaders"] = Json::Value(Json::arrayValue);
    headers.append(header("Access-Control-Allow-Origin", origin));
    headers.append(header("Access-Control-Allow-Credentials", "true"));

    if (!at_response_stage(paused)) {
        // A page cannot set the Access-Control-Request-* headers: only a preflight has them.
        const std::string method = request_header(request, "Access-Control-Request-Method");
        // Any other request at the request stage gets nullopt and is met again at its response
        // stage.
        if (request["method"].asString() != "OPTIONS" || method.empty()) {
            return std::nullopt;
        }
        // The method and headers the preflight asked for are echoed back, so whatever it named is
        // allowed.
        headers.append(header("Access-Control-Allow-Methods", method));
        const std::string asked = request_header(request, "Access-Control-Request-Headers");
        if (!asked.empty()) {
            headers.append(header("Access-Control-Allow-Headers", asked));
        }
        if (!request_header(request, "Access-Control-Request-Private-Network").empty()) {
            headers.append(header("Access-Control-Allow-Private-Network", "true"));
        }
        // Fulfilling answers from here, so the preflight never reaches the server. 204 carries no
        // body.
        command.method = "Fetch.fulfillRequest";
        command.params["responseCode"] = 204;
        return command;
    }
    // A failed load has no headers to extend, so it is left to fail as it would.
    if (paused.isMember("responseErrorReason")) {
        return std::nullopt;  // no response to consent to
    }
    // Credentialed reads take no "*": every header the server sent is named.
    std::string exposed;
    // For example, server headers Content-Type and Access-Control-Allow-Origin: * keep
    // Content-Type, drop the server's allow header, and give exposed = "Content-Type".
    for (const auto& entry : paused["responseHeaders"]) {
        const std::string name = entry["name"].asString();
        if (consent_header(name)) {
            continue;
        }
        headers.append(entry);
        exposed += (exposed.empty() ? "" : ", ") + name;
    }
    if (!exposed.empty()) {
        headers.append(header("Access-Control-Expose-Headers", exposed));
    }
    // The server's status code is passed on unchanged; only the header list differs from what it
    // sent.
    command.method = "Fetch.continueResponse";
    command.params["responseCode"] = paused["responseStatusCode"];
    return command;
}

}  // namespace engine
