#pragma once
// The player's own log, read for the main page: the newest records within ten seconds of the
// last one.
#include <json/value.h>

#include <filesystem>
#include <string_view>

#include "foundation/logger.hpp"

namespace tovik::player {

// Entries {"time","level","info"} in ascending order of their time text, one per time text,
// from the text of a log whose records are separated by carriage returns.
Json::Value parse_player_log(std::string_view text);

// Copies the end of the log that holds its last records over the working copy and parses it;
// an empty array when the log cannot be read or the copy written.
Json::Value read_player_log(const std::filesystem::path& log_file,
                            const std::filesystem::path& working_copy, const logger::log_fn_t& log);

// {"type":"log_info","ips":entries}
Json::Value player_log_event(const Json::Value& entries);

}  // namespace tovik::player
