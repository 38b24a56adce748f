/*
 * Converts packet headers to and from their 20 bytes and builds the packets the client sends; each
 * field is read and written byte by byte in little-endian order, so the host's own byte order
 * plays no part.
 */
#include "client/player/packet.hpp"

#include <algorithm>

namespace tovik::player {
namespace {

template <class T>
T read_le(const char* bytes) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The unsigned char cast keeps bytes above 0x7F from being sign-extended into the higher
        // bits.
        value |= static_cast<T>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

template <class T>
void append_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

packet_header_t decode_header(const char* bytes) {
    packet_header_t header;
    header.magic = read_le<std::uint32_t>(bytes);
    header.length = read_le<std::uint32_t>(bytes + 4);
    header.type = read_le<std::uint16_t>(bytes + 8);
    header.flag = read_le<std::uint16_t>(bytes + 10);
    return header;
}

std::string encode_packet(const packet_header_t& header, std::string_view body) {
    std::string out;
    out.reserve(header_size + body.size());
    append_le(out, header.magic);
    append_le(out, header.length);
    append_le(out, header.type);
    append_le(out, header.flag);
    // The 8 reserved bytes after the 12 field bytes complete header_size; length is written as
    // given and not checked against the body.
    out.append(8, '\0');
    out.append(body);
    return out;
}

std::string make_packet(std::uint16_t type, std::string_view text) {
    std::string body(text);
    if (!body.empty()) {
        body.push_back('\0');
    }
    packet_header_t header;
    // For text "abc" the body is 4 bytes with its NUL, so length is 24.
    header.length = static_cast<std::uint32_t>(header_size + body.size());
    header.type = type;
    return encode_packet(header, body);
}

std::string bytes_as_text(std::string_view bytes) {
    // Without a NUL the whole text is kept.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
}

}  // namespace tovik::player
