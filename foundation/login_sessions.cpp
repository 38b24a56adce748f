/*
 * Finds the active graphical session among systemd-logind's per-session records. Each file is
 * parsed into KEY=value fields and filtered into a candidate. The best candidate by seat, then by
 * id, is kept.
 */
#include "foundation/login_sessions.hpp"

#include <charconv>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

std::map<std::string, std::string> record_fields(const std::filesystem::path& file) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(read_whole_file(file));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Comment lines are skipped, and a key repeated later overwrites its earlier value.
        if (equals != std::string::npos && !line.starts_with('#')) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

template <typename number_t>
bool parse_number(const std::string& text, number_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number; empty text, trailing characters or overflow fail.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

struct candidate_t {
    bool on_first_seat = false;
    login_session_t session;
    bool before(const candidate_t& other) const {
        // The tie is deliberately crossed. This candidate comes first when only it is on seat0,
        // or, on equal seats, when its id is smaller as text, so "10" precedes "2".
        return std::tie(other.on_first_seat, session.id) <
               std::tie(on_first_seat, other.session.id);
    }
};

std::optional<candidate_t> graphical_session(const std::filesystem::path& file) {
    auto fields = record_fields(file);
    // The reference into the map stays valid while the lookups below insert missing keys.
    const std::string& type = fields["TYPE"];
    if (fields["ACTIVE"] != "1" || fields["CLASS"] != "user" ||
        (type != "x11" && type != "wayland" && type != "mir")) {
        return std::nullopt;
    }
    login_session_t session;
    session.id = file.filename().string();
    if (!parse_number(fields["UID"], session.uid)) {
        return std::nullopt;
    }
    // A missing or malformed LEADER is kept as 0, unlike UID, which rejects the record.
    if (!parse_number(fields["LEADER"], session.leader)) {
        session.leader = 0;
    }
    session.type = type;
    session.display = fields["DISPLAY"];
    session.desktop = fields["DESKTOP"];
    return candidate_t{fields["SEAT"] == "seat0", std::move(session)};
}

}  // namespace

std::optional<login_session_t> active_graphical_session(const std::filesystem::path& records) {
    std::optional<candidate_t> chosen;
    std::error_code failed;
    // If the folder cannot be opened, the iterator is already at its end and nothing is returned.
    for (const auto& entry : std::filesystem::directory_iterator(records, failed)) {
        if (!entry.is_regular_file(failed)) {
            continue;
        }
        auto candidate = graphical_session(entry.path());
        if (candidate && (!chosen || candidate->before(*chosen))) {
            chosen = std::move(candidate);
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return std::move(chosen->session);
}

}  // namespace tovik
