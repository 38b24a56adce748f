#pragma once
// The server's consent, given in its place, to a trusted frame's fetch or XHR from another
// origin: its preflight is answered without reaching the server, and its response carries the
// headers that let the frame read it. Everything here works on the Fetch domain's paused
// requests; whether the frame is trusted is the caller's to decide.
#include <json/json.h>

#include <optional>
#include <string>

namespace engine {

// The patterns for Fetch.enable: every request at the request stage when each is to be
// filtered, and fetches and XHRs at both stages when their consent may be given. An empty
// array when nothing is to pause.
Json::Value fetch_patterns(bool every_request, bool cross_origin_consent);

// A paused request at the response stage (it carries the server's answer).
bool at_response_stage(const Json::Value& paused);

struct fetch_command_t {
    std::string method;
    Json::Value params;
};

// The command that gives the consent: a preflight answered as allowed (at the request stage),
// or the response with the allowing headers (at the response stage). None for a request the
// server's own answer suits: one without an Origin, or not a preflight at the request stage.
std::optional<fetch_command_t> cross_origin_consent(const Json::Value& paused);

}  // namespace engine
