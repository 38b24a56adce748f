// The control channel's receive path over arbitrary bytes: framing, then the dispatch of
// every packet with its JSON body. The first byte sets how the stream is cut into receives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "client/player/control_channel.hpp"
#include "client/player/packet_reader.hpp"

namespace {

tovik::player::control_channel_t& channel() {
    static tovik::player::channel_system_t system = [] {
        tovik::player::channel_system_t s;
        s.commit = [](std::function<void()> task) { task(); };
        return s;
    }();
    static tovik::player::control_channel_t instance(
        [](logger::level_t, const std::string&) {},
        {[](const Json::Value&) {}, [](const tovik::player::connection_loss_t&) {}, [](bool) {},
         [](const std::string&) {}},
        system);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? 1 : data[0];
    tovik::player::packet_reader_t reader;
    std::size_t at = 1;
    while (at < size) {
        const auto space = reader.space();
        if (space.empty() || space.size() > tovik::player::receive_buffer_size) {
            __builtin_trap();  // a receive would overrun the buffer or stall
        }
        const std::size_t n = std::min({piece, space.size(), size - at});
        std::memcpy(space.data(), data + at, n);
        at += n;
        if (reader.received(n) == tovik::player::packet_reader_t::outcome_t::packet) {
            channel().dispatch(reader.type(), reader.body());
        }
    }
    return 0;
}
