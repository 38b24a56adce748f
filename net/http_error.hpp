#pragma once
// The one exception of the HTTP client: a readable message and, for failed system or
// transfer calls, the error code it came from.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace http {

// Error codes the client reports, numbered as on the system the client was first written for.
namespace error_code {
inline constexpr std::int32_t not_enough_memory = 8;
inline constexpr std::int32_t insufficient_buffer = 122;
inline constexpr std::int32_t timeout = 12002;
inline constexpr std::int32_t internal_error = 12004;
inline constexpr std::int32_t invalid_url = 12005;
inline constexpr std::int32_t unrecognized_scheme = 12006;
inline constexpr std::int32_t name_not_resolved = 12007;
inline constexpr std::int32_t operation_cancelled = 12017;
inline constexpr std::int32_t cannot_connect = 12029;
inline constexpr std::int32_t connection_error = 12030;
inline constexpr std::int32_t invalid_server_response = 12152;
inline constexpr std::int32_t redirect_failed = 12156;
inline constexpr std::int32_t secure_channel_error = 12157;
inline constexpr std::int32_t secure_failure = 12175;
inline constexpr std::int32_t response_drain_overflow = 12184;
}  // namespace error_code

// Texts of the transfer and system errors the client reports, by code.
const std::map<std::int32_t, std::string>& winhttp_error_texts();
// Status-line texts ("404 Not Found"), by status; 1 and 2 stand for malformed responses.
const std::map<int, std::string>& status_line_texts();

class http_error_t : public std::exception {
public:
    // "Win32 Error(<code>) <text>" from the table, else "Win32 Error(<code>) : <system text>".
    static http_error_t from_system_error(std::int32_t code);
    // The status line's text; empty for a status the table lacks.
    static http_error_t from_status(int status);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    std::int32_t code() const { return code_; }

private:
    http_error_t(std::string message, std::int32_t code)
        : message_(std::move(message)), code_(code) {}

    std::string message_;
    std::int32_t code_ = 0;
};

}  // namespace http
