#pragma once
// What the stand-in player does once connected: one step per script line.
//   delay <number|text>          type 64 {"Delay":number}, or the text itself when no number
//   status <status> <retry> <msg> type 66 {"Status","Retry","MSG"}
//   noop <seconds>               type 67 {"no_op_time"}
//   quality <json text>          type 96 with the text
//   send <type> <text>           any type with the text and its NUL
//   raw <hex bytes>              bytes exactly as given (malformed packets)
//   stamped_status <count> <us>  type 66 packets, <us> microseconds apart, each "MSG" the
//                                steady clock in nanoseconds when it was sent
//   flood <count> <type> <text>  the same packet count times, written in large blocks
//   wait <type>                  until a packet of that type has arrived
//   sleep <ms>
//   log <level> <message>        a line of the player's log file
//   disconnect                   close the connection and end
// Empty lines and lines starting with # are skipped.
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct step_t {
    std::string verb;
    std::string bytes;              // the packet(s) to send for sending verbs
    std::uint64_t count = 0;        // stamped_status, flood, wait (type), sleep (ms)
    std::uint64_t interval_us = 0;  // stamped_status
    std::string text;               // log: level; stamped_status and flood: unused
    std::string message;            // log: message
};

// Throws std::runtime_error naming the line for a line it cannot read.
std::vector<step_t> parse_script(const std::string& text);

}  // namespace standin
