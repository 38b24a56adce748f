/*
 * Frames packets by asking for exactly the bytes still missing: the 20 header bytes, then the rest
 * of an accepted packet, while an oversized packet's body is read into the buffer and dropped. The
 * caller loops space(), a receive into it, and received().
 */
#include "client/player/packet_reader.hpp"

#include <algorithm>

namespace tovik::player {

std::span<char> packet_reader_t::space() {
    if (skip_ > 0) {
        // The dropped body only passes through the buffer.
        return {buffer_.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(skip_, buffer_.size()))};
    }
    // Only up to the packet's end, so the next packet's bytes stay in the socket.
    return {buffer_.data() + have_, expected_ - have_};
}

packet_reader_t::outcome_t packet_reader_t::received(std::size_t n) {
    if (skip_ > 0) {
        skip_ -= std::min<std::uint64_t>(n, skip_);
        return outcome_t::more;
    }
    have_ += n;
    if (have_ < expected_) {
        return outcome_t::more;
    }
    if (expected_ == header_size) {
        return header_complete();
    }
    type_ = decode_header(buffer_.data()).type;
    const std::string_view body(buffer_.data() + header_size, have_ - header_size);
    // body_ views the buffer, so it holds only until a later receive writes there.
    body_ = body.substr(0, body.find('\0'));
    have_ = 0;
    expected_ = header_size;
    return outcome_t::packet;
}

packet_reader_t::outcome_t packet_reader_t::header_complete() {
    const packet_header_t header = decode_header(buffer_.data());
    // Reset first, so after a rejected header framing starts at the very next byte.
    have_ = 0;
    // A packet must carry at least one body byte; a length of exactly 20 is rejected.
    if (header.magic != packet_magic || header.length <= header_size) {
        return outcome_t::bad_header;
    }
    if (header.length > receive_buffer_size) {
        // Too large for the buffer: dropped whole, so the packets after it still frame.
        skip_ = header.length - header_size;
        return outcome_t::bad_header;
    }
    have_ = header_size;
    expected_ = header.length;
    return outcome_t::more;
}

packet_reader_t::pending_t packet_reader_t::pending() const {
    pending_t pending;
    if (skip_ > 0) {
        // A drop in progress reports as an awaited header with nothing received.
        pending.expected = header_size;
        return pending;
    }
    pending.in_body = expected_ > header_size;
    pending.expected = pending.in_body ? expected_ - header_size : header_size;
    // Length 100 with 50 bytes in gives expected 80 and received 30.
    pending.received = pending.in_body ? have_ - header_size : have_;
    pending.bytes = {buffer_.data(), have_};
    return pending;
}

}  // namespace tovik::player
