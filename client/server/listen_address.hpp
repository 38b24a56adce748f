#pragma once
// Where the client's own servers (the page server, the player's control channel) listen: the
// loopback address, so that no other machine on the netbar's network reaches them, unless the
// operator asks for every interface.
#include <string>

namespace tovik::server {

inline constexpr const char* loopback_address = "127.0.0.1";
inline constexpr const char* all_interfaces_address = "0.0.0.0";

// all_interfaces_address when [net] listen_all of config/config.ini is "on", else
// loopback_address. Read at each call.
std::string configured_listen_address();

}  // namespace tovik::server
