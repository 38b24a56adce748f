#pragma once
// The floor of a page-to-native round trip over the DevTools pipe: a binding call answered by
// an evaluate straight from the reader thread, with no queue, dispatch or logging between.
#include <json/json.h>

#include <optional>
#include <string>

#include "bench/engine/call_clock.hpp"
#include "platform/engine/devtools_connection.hpp"

namespace bench {

class protocol_floor_t {
public:
    protocol_floor_t();
    ~protocol_floor_t();
    protocol_floor_t(const protocol_floor_t&) = delete;
    protocol_floor_t& operator=(const protocol_floor_t&) = delete;

    // Loads the page (which defines run() and floor_call()) in a fresh Chromium; false when it
    // did not load. Returns the time it took in milliseconds through startup_ms.
    bool start(const std::string& url, double& startup_ms);
    // The page's loop over floor_call: its figures, none when the page did not answer.
    std::optional<Json::Value> run(int calls);
    call_clock_t& clock() { return clock_; }

private:
    bool call(const std::string& method, Json::Value params, Json::Value& result);
    bool evaluate(const std::string& script, Json::Value& value);

    engine::devtools_connection_t connection_;
    call_clock_t clock_;
    std::string session_;
};

}  // namespace bench
