#include "client/player/player_log.hpp"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/log_format.hpp"
#include "foundation/whole_file.hpp"

namespace tovik::player {
namespace {

constexpr std::size_t records_examined = 11;
constexpr std::time_t window_seconds = 10;

struct record_t {
    std::string time_text;
    std::time_t time = 0;
    std::string level;
    std::string info;
};

std::optional<record_t> parse_record(std::string_view line) {
    const auto open = line.find('[');
    const auto close = line.find(']');
    const auto dot = line.find('.');
    if (open == std::string_view::npos || close == std::string_view::npos ||
        dot == std::string_view::npos || close < open || dot < open) {
        return std::nullopt;
    }
    std::tm fields{};
    const std::string stamp(line.substr(open + 1, dot - open - 1));
    const char* end = ::strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;  // no time value to compare with
    }
    fields.tm_isdst = -1;
    record_t record;
    record.time_text = std::string(line.substr(open + 1, close - open - 1));
    record.time = std::mktime(&fields);
    const auto last_open = line.rfind('[');
    const auto last_close = line.rfind(']');
    if (last_close > last_open) {
        record.level = std::string(line.substr(last_open + 1, last_close - last_open - 1));
    }
    for (char c : line.substr(last_close + 1)) {
        if (c != '\n') {
            record.info.push_back(c == '\t' ? ' ' : c);
        }
    }
    return record;
}

}  // namespace

Json::Value parse_player_log(std::string_view text) {
    std::map<std::string, record_t> entries;
    std::optional<std::time_t> newest;
    std::size_t examined = 0;
    std::size_t end = text.size();
    while (examined < records_examined) {
        const auto start = end == 0 ? std::string_view::npos : text.rfind('\r', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        const auto record = parse_record(text.substr(from, end - from));
        if (record) {
            ++examined;
            if (!newest) {
                newest = record->time;
            }
            if (record->time <= *newest && *newest - record->time <= window_seconds) {
                entries.try_emplace(record->time_text, *record);
            }
        }
        if (start == std::string_view::npos) {
            break;
        }
        end = start;
    }
    Json::Value list(Json::arrayValue);
    for (const auto& [time_text, record] : entries) {
        Json::Value entry(Json::objectValue);
        entry["time"] = record.time_text;
        entry["level"] = record.level;
        entry["info"] = record.info;
        list.append(entry);
    }
    return list;
}

Json::Value read_player_log(const std::filesystem::path& log_file,
                            const std::filesystem::path& working_copy,
                            const logger::log_fn_t& log) {
    log_format(log, logger::level_t::debug, "copy file：%s->%s", log_file.string(),
               working_copy.string());
    std::error_code error;
    std::filesystem::copy_file(log_file, working_copy,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        log_format(log, logger::level_t::error, "copy file failed：%s", error.message());
        return Json::Value(Json::arrayValue);
    }
    return parse_player_log(read_whole_file(working_copy));
}

Json::Value player_log_event(const Json::Value& entries) {
    Json::Value event(Json::objectValue);
    event["type"] = "log_info";
    event["ips"] = entries;
    return event;
}

}  // namespace tovik::player
