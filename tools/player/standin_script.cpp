/*
 * Turns a player script into a list of steps, one per line that is neither blank nor starting with
 * #. The first word of each line picks the verb, and the rest of the line is read by that verb's
 * own rules. Sending verbs get their packet bytes built here with make_packet, using compact JSON
 * bodies, so the runner only has to write step.bytes. Timing and repeat verbs fill count and
 * interval_us instead, and log fills text and message. Any conversion that fails throws with the
 * whole line, so the error names it.
 */
#include "tools/player/standin_script.hpp"

#include <json/value.h>

#include <charconv>
#include <sstream>
#include <stdexcept>

#include "client/player/packet.hpp"
#include "foundation/json_text.hpp"

namespace standin {
namespace {

using tovik::player::make_packet;
namespace packet_type = tovik::player::packet_type;

// The whole text must be an unsigned decimal. An empty string, a sign, trailing characters such as
// "12x", or a value past 64 bits all throw.
std::uint64_t number(const std::string& text, const std::string& line) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("not a number in script line: " + line);
    }
    return value;
}

// Spaces anywhere are dropped first, so "0a 1B" and "0a1b" both give the bytes 0x0a 0x1b. An odd
// digit count throws before any pair is read.
std::string from_hex(const std::string& hex, const std::string& line) {
    std::string bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::runtime_error("odd hex digits in script line: " + line);
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
        // A pair such as "1g" stops parsing after one digit, so end falls short and the pair is
        // rejected.
        if (error != std::errc() || end != digits.data() + i + 2) {
            throw std::runtime_error("bad hex in script line: " + line);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The text becomes {"Delay":n} only when all of it parses as a number. "2.5" gives {"Delay":2.5},
// while "2.5s" or "abc" is sent unchanged.
std::string delay_body(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return text;  // sent as it is: the way to send a delay that is no JSON
    }
    Json::Value body(Json::objectValue);
    body["Delay"] = value;
    return tovik::to_compact_json(body);
}

}  // namespace

std::vector<step_t> parse_script(const std::string& text) {
    std::vector<step_t> steps;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Dropping a trailing carriage return lets CRLF scripts parse, and it also turns a line
        // holding only "\r" into a blank line that is skipped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        step_t step;
        words >> step.verb;
        std::string rest;
        // rest is everything after the verb with leading whitespace removed. Trailing spaces are
        // kept and become part of text bodies.
        std::getline(words >> std::ws, rest);
        std::istringstream args(rest);
        std::string first, second;
        if (step.verb == "delay") {
            step.bytes = make_packet(packet_type::delay, delay_body(rest));
        } else if (step.verb == "status") {
            std::string status, retry, message;
            // A missing status or retry leaves an empty word, which number rejects. A missing
            // message stays empty.
            args >> status >> retry;
            std::getline(args >> std::ws, message);
            Json::Value body(Json::objectValue);
            body["Status"] = static_cast<Json::Int64>(number(status, line));
            body["Retry"] = static_cast<Json::Int64>(number(retry, line));
            body["MSG"] = message;
            step.bytes = make_packet(packet_type::status, tovik::to_compact_json(body));
        } else if (step.verb == "noop") {
            Json::Value body(Json::objectValue);
            body["no_op_time"] = static_cast<Json::UInt64>(number(rest, line));
            step.bytes = make_packet(packet_type::no_op_time, tovik::to_compact_json(body));
        } else if (step.verb == "quality") {
            // The body is passed through without checking that it is JSON.
            step.bytes = make_packet(packet_type::quality_report, rest);
        } else if (step.verb == "send") {
            args >> first;
            std::getline(args >> std::ws, second);
            // "send 66 hello world" gives type 66 and the body "hello world", spaces included.
            step.bytes = make_packet(static_cast<std::uint16_t>(number(first, line)), second);
        } else if (step.verb == "raw") {
            step.bytes = from_hex(rest, line);
        } else if (step.verb == "stamped_status") {
            args >> first >> second;
            // No bytes are built here. The runner needs only the count and the spacing between
            // packets.
            step.count = number(first, line);
            step.interval_us = number(second, line);
        } else if (step.verb == "wait" || step.verb == "sleep") {
            // The same field holds a packet type for wait and milliseconds for sleep.
            step.count = number(rest, line);
        } else if (step.verb == "flood") {
            args >> first >> second;
            std::string body;
            std::getline(args >> std::ws, body);
            step.count = number(first, line);
            // The packet is built once, and count says how many copies to send.
            step.bytes = make_packet(static_cast<std::uint16_t>(number(second, line)), body);
        } else if (step.verb == "log") {
            args >> step.text;
            std::getline(args >> std::ws, step.message);
        } else if (step.verb != "disconnect") {
            throw std::runtime_error("unknown script line: " + line);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace standin
