#pragma once
// The player control channel's packet: a 20-byte little-endian header ("gkp.", total length,
// type, flag word, reserved) followed by a text body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::player {

inline constexpr std::uint32_t packet_magic = 0x2E706B67;  // "gkp." in memory order
inline constexpr std::size_t header_size = 20;
// Header included; the largest packet the client accepts.
inline constexpr std::size_t receive_buffer_size = 4096;
inline constexpr std::uint16_t client_flag = 3;

namespace packet_type {
inline constexpr std::uint16_t delay = 64;           // player -> client {"Delay"}
inline constexpr std::uint16_t quit = 65;            // client -> player, empty body
inline constexpr std::uint16_t status = 66;          // player -> client {"Status","Retry","MSG"}
inline constexpr std::uint16_t no_op_time = 67;      // player -> client {"no_op_time"}
inline constexpr std::uint16_t cfg_video = 72;       // client -> player, the page's JSON text
inline constexpr std::uint16_t toast = 89;           // client -> player {"tip","duration"}
inline constexpr std::uint16_t quality_report = 96;  // player -> client, JSON text
}  // namespace packet_type

struct packet_header_t {
    std::uint32_t magic = packet_magic;
    std::uint32_t length = header_size;
    std::uint16_t type = 0;
    std::uint16_t flag = client_flag;
};

// Reads the header from its 20 bytes.
packet_header_t decode_header(const char* bytes);

// The header's 20 bytes followed by the body exactly as given (for peers that shape their own
// packets, bad ones included).
std::string encode_packet(const packet_header_t& header, std::string_view body);

// A packet as the client sends it: the text and one NUL as body, no body for an empty text,
// flag word 3.
std::string make_packet(std::uint16_t type, std::string_view text);

// Bytes as the logs show them: up to the first NUL.
std::string bytes_as_text(std::string_view bytes);

}  // namespace tovik::player
