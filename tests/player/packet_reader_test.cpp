/*
 * Tests packet_reader_t, which frames packets from a byte stream. The caller writes into space(),
 * reports the count with received(), and gets back a packet, a bad header or a request for more.
 * read_stream drives the reader in fixed pieces, so each stream case is checked for several piece
 * sizes. pending() shows what is left half read when the stream stops.
 */
#include "client/player/packet_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tovik::player;
using outcome_t = packet_reader_t::outcome_t;

// Builds a header with any magic, length and type, for packets that encode_packet can carry but
// the reader must reject.
packet_header_t header_with(std::uint32_t magic, std::uint32_t length, std::uint16_t type) {
    packet_header_t header;
    header.magic = magic;
    header.length = length;
    header.type = type;
    return header;
}

// Feeds the stream in pieces of at most `chunk` bytes and names what came out, in order.
std::vector<std::string> read_stream(const std::string& stream, std::size_t chunk) {
    packet_reader_t reader;
    std::vector<std::string> seen;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto space = reader.space();
        // The reader must always offer room while bytes remain, or the loop would stop feeding it.
        EXPECT_FALSE(space.empty());
        // Each piece is limited by the chunk size, the room offered and the bytes left.
        const std::size_t n = std::min({chunk, space.size(), stream.size() - at});
        std::memcpy(space.data(), stream.data() + at, n);
        at += n;
        switch (reader.received(n)) {
            case outcome_t::packet:
                // A packet is recorded as its type and body, for example 64:{"Delay":12}.
                seen.push_back(std::to_string(reader.type()) + ":" + std::string(reader.body()));
                break;
            case outcome_t::bad_header:
                seen.push_back("bad");
                break;
            case outcome_t::more:
                break;
        }
    }
    const auto pending = reader.pending();
    // Bytes of an unfinished header or body are reported as received/expected.
    if (pending.received > 0) {
        seen.push_back((pending.in_body ? "partial body " : "partial header ") +
                       std::to_string(pending.received) + "/" + std::to_string(pending.expected));
    }
    return seen;
}

struct stream_case_t {
    const char* name;
    std::string stream;
    std::vector<std::string> expected;
};

class packet_reader_cases : public ::testing::TestWithParam<stream_case_t> {};

TEST_P(packet_reader_cases, frames_the_same_whatever_the_pieces) {
    // Pieces of 1, 7, 20 and 4096 bytes split packets inside the header, across its end, at
    // exactly one header, and hardly at all.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{20}, std::size_t{4096}}) {
        EXPECT_EQ(read_stream(GetParam().stream, chunk), GetParam().expected)
            << GetParam().name << " in pieces of " << chunk;
    }
}

const std::string delay = make_packet(packet_type::delay, R"({"Delay":12})");
// One byte short of the room after the header; the case name says the packet built from it fills
// the buffer exactly.
const std::string big_body(4096 - header_size - 1, 'x');

// A length of 20 covers only the header and is rejected. A bad magic, or a length past the buffer,
// gives one bad result and the next packet is still read. The first 25 bytes of delay leave 20
// bytes of header and 5 of a 13-byte body pending.
INSTANTIATE_TEST_SUITE_P(
    streams, packet_reader_cases,
    ::testing::Values(
        stream_case_t{"two packets back to back",
                      delay + make_packet(66, "s"),
                      {R"(64:{"Delay":12})", "66:s"}},
        stream_case_t{"length 20 is rejected and the stream goes on",
                      encode_packet(header_with(packet_magic, 20, 64), "") + delay,
                      {"bad", R"(64:{"Delay":12})"}},
        stream_case_t{"wrong magic drops one header",
                      encode_packet(header_with(0x11223344, 31, 64), "") + delay,
                      {"bad", R"(64:{"Delay":12})"}},
        stream_case_t{"a packet larger than the buffer is dropped whole",
                      encode_packet(header_with(packet_magic, 5000, 64),
                                    std::string(5000 - header_size, 'y')) +
                          delay,
                      {"bad", R"(64:{"Delay":12})"}},
        stream_case_t{"a packet filling the buffer exactly is read",
                      make_packet(96, big_body),
                      {"96:" + big_body}},
        stream_case_t{"the body ends at its first NUL",
                      encode_packet(header_with(packet_magic, 26, 67), std::string("ab\0cd\0", 6)),
                      {"67:ab"}},
        stream_case_t{"a short header stays pending", delay.substr(0, 9), {"partial header 9/20"}},
        stream_case_t{"a short body stays pending", delay.substr(0, 25), {"partial body 5/13"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(packet_reader, never_offers_space_past_its_buffer) {
    packet_reader_t reader;
    // The header announces the largest possible length, so the rest of the stream would be dropped
    // as body.
    const std::string header = encode_packet(header_with(packet_magic, 0xFFFFFFFF, 64), "");
    auto space = reader.space();
    std::memcpy(space.data(), header.data(), header.size());
    // The huge length is reported as a bad header at once, before any body arrives.
    ASSERT_EQ(reader.received(header.size()), outcome_t::bad_header);
    // Dropping the announced four gigabytes happens through the buffer, one buffer at a time.
    space = reader.space();
    EXPECT_LE(space.size(), receive_buffer_size);
}

}  // namespace
