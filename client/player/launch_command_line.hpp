#pragma once
// The player's command line as the client prepares it from the page's text: the option map,
// the configured overrides, the version's directory, the exclusive option and the port.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/logger.hpp"
#include "foundation/version_map.hpp"

namespace tovik::player {

using option_map_t = std::map<std::string, std::string>;

// Players at or below this version do not know "--exclusive".
inline constexpr std::string_view exclusive_version_threshold = "20240314.1";

// "--width 1920 --fps 60" gives width -> 1920, fps -> 60; a piece between "-" characters
// counts only when it splits at blanks into exactly two words.
option_map_t parse_option_map(std::string_view text);

// The overridable options in the order they are applied, each with its configured value.
inline constexpr const char* override_names[] = {"width", "height", "fps", "bitrates",
                                                 "fullscreen"};
using overrides_t = std::vector<std::pair<std::string, std::string>>;

// Replaces the value of every overridden option the text already holds; an override never
// adds an option. Logs each override that differs from the page's value.
std::string apply_overrides(std::string text, const option_map_t& options,
                            const overrides_t& overrides, const logger::log_fn_t& log);

struct player_version_t {
    std::string directory;  // below the player's folder
    std::string selected;   // the version text compared with the threshold
};

player_version_t select_player_version(const version_map_t& versions, const option_map_t& options);

bool accepts_exclusive(const std::string& selected_version);

std::string remove_exclusive(const std::string& text);

// The text with its first integer conversion ("%d", "%5u", ...) replaced by the port as printf
// would write it; "%%" gives "%". Other conversions stay as they are: they have no argument.
std::string insert_port(std::string_view text, std::uint16_t port);

std::string remove_version(const std::string& text);

}  // namespace tovik::player
