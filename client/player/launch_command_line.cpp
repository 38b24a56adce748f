/*
 * Turns the page's launch text into the player's command line by plain text edits.
 * parse_option_map turns the text into a map, apply_overrides rewrites option values already in
 * the text, select_player_version picks the player's directory from the version map, and regular
 * expressions drop the exclusive and version options and write the port. Each step takes and
 * returns text, so the caller picks the order; apply_overrides needs the map parsed from the same
 * text.
 */
#include "client/player/launch_command_line.hpp"

#include <cstdio>
#include <regex>
#include <sstream>

#include "foundation/log_format.hpp"

namespace tovik::player {
namespace {

// One overridable option: its name in the map and the overrides, its log line, the expression that
// finds it with its value, and the text put before the new value.
struct override_rule_t {
    const char* name;
    const char* log_text;
    const char* pattern;
    const char* prefix;
};

const override_rule_t override_rules[] = {
    {"width", "Varnel config has override width=%s", R"(--width \d+)", "--width "},
    {"height", "Varnel config has override height=%s", R"(--height \d+)", "--height "},
    {"fps", "Varnel config has override fps=%s", R"(--fps \d+)", "--fps "},
    {"bitrates", "Varnel config has override bitrates=%s", R"(--bitrates \d+(\.\d*)?)",
     "--bitrates "},
    {"fullscreen", "Varnel config has override fullscreen=%s", R"(--fullscreen \d)",
     "--fullscreen "},
};

// A replacement text for std::regex_replace that is taken literally.
std::string literal_replacement(const std::string& text) {
    std::string out;
    for (char c : text) {
        // std::regex_replace reads '$' in a replacement as a reference to the match, so each one
        // is doubled: "a$1" becomes "a$$1" and comes out as "a$1".
        if (c == '$') {
            out.push_back('$');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

option_map_t parse_option_map(std::string_view text) {
    option_map_t options;
    std::istringstream pieces{std::string(text)};
    std::string piece;
    // Splitting at every '-' turns "--width 1920 --fps 60" into "", "width 1920 ", "" and "fps
    // 60"; the empty pieces are skipped, and a later duplicate name overwrites an earlier one.
    while (std::getline(pieces, piece, '-')) {
        if (piece.empty()) {
            continue;
        }
        std::istringstream words(piece);
        std::vector<std::string> tokens;
        std::string token;
        while (std::getline(words, token, ' ')) {
            tokens.push_back(token);
        }
        if (tokens.size() == 2) {
            options[tokens[0]] = tokens[1];
        }
    }
    return options;
}

std::string apply_overrides(std::string text, const option_map_t& options,
                            const overrides_t& overrides, const logger::log_fn_t& log) {
    for (const auto& rule : override_rules) {
        std::string value;
        // No break, so when the overrides name an option twice, the last entry wins.
        for (const auto& [name, configured] : overrides) {
            if (name == rule.name) {
                value = configured;
            }
        }
        const auto given = options.find(rule.name);
        // An empty configured value means no override, and one equal to the page's own value is
        // neither logged nor replaced.
        if (value.empty() || (given != options.end() && given->second == value)) {
            continue;
        }
        log_format(log, logger::level_t::info, rule.log_text, value);
        // Every match is replaced, but only a value of the pattern's shape matches, so "--width
        // abc" stays as it is.
        text = std::regex_replace(text, std::regex(rule.pattern),
                                  literal_replacement(rule.prefix + value));
    }
    return text;
}

player_version_t select_player_version(const version_map_t& versions, const option_map_t& options) {
    const auto lookup = [&](const std::string& key) {
        const auto found = versions.find(key);
        return found == versions.end() ? std::string() : found->second;
    };
    player_version_t version{lookup("default"), ""};
    const auto asked = options.find("version");
    if (asked != options.end()) {
        // When the default entry exists, an asked version replaces the directory with that
        // version's entry, empty when the map lacks it, and selected copies it; without a version
        // option, selected stays empty.
        version.directory = version.directory.empty() ? lookup("default") : lookup(asked->second);
        version.selected = version.directory;
    }
    return version;
}

bool accepts_exclusive(const std::string& selected_version) {
    // A text comparison: digit strings of the same length, such as "20240401.0" against the
    // threshold, order as the numbers would, and an empty selection never passes.
    return selected_version > exclusive_version_threshold;
}

std::string remove_exclusive(const std::string& text) {
    static const std::regex exclusive(R"(--exclusive \d+)");
    return std::regex_replace(text, exclusive, "");
}

std::string insert_port(std::string_view text, std::uint16_t port) {
    static const std::regex conversion(R"(%[-+ #0]*\d*(\.\d+)?(hh|h|ll|l|j|z|t)?([diouxX%]))");
    std::string out;
    bool inserted = false;
    std::size_t at = 0;
    const std::string source(text);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), conversion);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // Copies the text between matches unchanged, so a '%' the expression does not match, as in
        // "%s", stays literal.
        out.append(source, at, static_cast<std::size_t>(match.position()) - at);
        at = static_cast<std::size_t>(match.position() + match.length());
        if (match[3] == "%") {
            out.push_back('%');
        } else if (!inserted) {
            // The length modifier goes: the port is passed as an unsigned int.
            std::string conversion = match.str();
            // The modifier sits just before the conversion letter: "%5lu" loses the "l" at index 2
            // and prints port 9990 as " 9990".
            conversion.erase(conversion.size() - 1 - match[2].length(), match[2].length());
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), static_cast<unsigned>(port));
            out += buffer;
            inserted = true;
        } else {
            // Later conversions keep their text, since only one argument is printed.
            out += match.str();
        }
    }
    out.append(source, at);
    return out;
}

std::string remove_version(const std::string& text) {
    static const std::regex version(R"(--version\s+\d+(\.\d*)?)");
    return std::regex_replace(text, version, "");
}

}  // namespace tovik::player
