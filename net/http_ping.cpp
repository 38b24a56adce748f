/*
 * Checks that a host answers OPTIONS /ping on the given port with 204, and measures how long a
 * second such exchange takes. Any exception from building the client or from either probe,
 * including a status other than 204, becomes false and leaves elapsed_ms unchanged.
 */
#include "net/http_ping.hpp"

#include <chrono>
#include <exception>

#include "foundation/text_conversion.hpp"
#include "net/http_client.hpp"

namespace net {

bool http_ping(const std::string& ip, int timeout_ms, std::int64_t& elapsed_ms,
               std::uint16_t port) {
    try {
        const std::string url = "http://" + ip + ":" + std::to_string(port) + "/ping";
        http::http_client_t client(tovik::utf8_to_wide(url), http::method_get);
        client.set_timeouts(timeout_ms);
        // Untimed: the clock starts only after this probe returns, so its set-up cost stays out of
        // elapsed_ms.
        client.probe({{L"Keep-Alive", L"timeout=5"}});
        const auto start = std::chrono::steady_clock::now();
        client.probe({});
        elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace net
