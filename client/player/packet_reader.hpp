#pragma once
// Framing of one connection's byte stream into packets. It never reads past the packet being
// read, so receives land in one fixed buffer of receive_buffer_size bytes.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/player/packet.hpp"

namespace tovik::player {

class packet_reader_t {
public:
    enum class outcome_t {
        more,        // the packet is not complete yet
        packet,      // type() and body() describe a complete packet
        bad_header,  // header_bytes() was rejected and dropped; the stream goes on after it
    };

    // What was read of an unfinished packet when the stream ended.
    struct pending_t {
        bool in_body = false;      // the header was complete
        std::size_t expected = 0;  // bytes of the header or of the body
        std::size_t received = 0;  // of those
        std::string_view bytes;    // the packet's bytes so far, header first
    };

    // Where the next receive may write.
    std::span<char> space();
    // Accounts for n > 0 bytes just received into space().
    outcome_t received(std::size_t n);

    std::uint16_t type() const { return type_; }
    // The body up to its first NUL.
    std::string_view body() const { return body_; }
    std::string_view header_bytes() const { return {buffer_.data(), header_size}; }
    pending_t pending() const;
    // Part of a packet has come, the rest not yet.
    bool mid_packet() const { return have_ > 0 || skip_ > 0; }

private:
    outcome_t header_complete();

    std::array<char, receive_buffer_size> buffer_{};
    std::size_t have_ = 0;                // bytes of the current packet in the buffer
    std::size_t expected_ = header_size;  // the header's size, then the packet's length
    std::uint64_t skip_ = 0;              // body bytes of a rejected oversized packet to drop
    std::uint16_t type_ = 0;
    std::string_view body_;
};

}  // namespace tovik::player
