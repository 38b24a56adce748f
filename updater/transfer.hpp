#pragma once
// One download and its attempts over the transfer library: the body goes to a file as it
// arrives (or to memory, for manifests) with its CRC-32 computed on the way, and an attempt
// that breaks off is continued with a range request where the server allows it. A memory
// body can be asked for only if it changed since a known version.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/answer_headers.hpp"
#include "updater/transfer_limits.hpp"

namespace tovik {

class transfer_t {
public:
    // fd < 0 keeps the body in memory. The descriptor stays the caller's.
    transfer_t(std::string url, int fd, std::uint64_t cap, std::chrono::milliseconds deadline,
               const transfer_limits_t& limits);
    ~transfer_t();
    transfer_t(const transfer_t&) = delete;
    transfer_t& operator=(const transfer_t&) = delete;

    // Asks the server to answer 304 instead of the body when its version still carries this
    // entity tag or modification date (either may be empty).
    void ask_if_changed(std::string etag, std::string last_modified);

    // Prepares the next attempt; the handle is then ready for the multi interface.
    CURL* begin_attempt();
    // Judges the attempt that ended with result; true when the body is complete (and, for a
    // file, written). Otherwise error() tells why (the status-line text, which may be empty),
    // and retryable() whether another attempt may follow.
    bool end_attempt(CURLcode result);

    // True when the running attempt has received fewer than limits.low_speed_bytes a second
    // since this was last asked, low_speed_time or more ago; the caller then ends the attempt.
    bool too_slow(std::chrono::steady_clock::time_point now);
    // Fails the running attempt for good with this error; the caller then ends it.
    void give_up(std::string error) { fail(std::move(error), false); }

    const std::string& error() const { return error_; }
    int attempts() const { return attempts_; }
    // Body bytes the running attempt has received.
    std::uint64_t attempt_bytes() const { return attempt_bytes_; }
    bool retryable() const { return retryable_ && attempts_ < limits_.attempts; }
    std::uint32_t crc() const { return crc_; }
    const std::string& body() const { return body_; }
    // True when the server answered 304 to ask_if_changed: the known version still holds.
    bool unchanged() const { return unchanged_; }
    // The headers of the last answer (its entity tag and modification date name its version).
    const answer_headers_t& answer() const { return headers_; }
    std::uint64_t received() const { return received_; }
    // The first byte the last attempt asked for (0 for a whole-body request).
    std::uint64_t resumed_from() const { return resumed_from_; }

private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
    bool accept_answer();
    bool keep(const char* data, std::size_t size);
    bool write_out();
    bool write_to_file(const char* data, std::size_t size);
    void start_over();
    void fail(std::string error, bool retryable);

    std::string url_;
    int fd_;
    std::uint64_t cap_;
    std::chrono::milliseconds deadline_;
    transfer_limits_t limits_;
    CURL* handle_ = nullptr;
    curl_slist* request_headers_ = nullptr;
    int attempts_ = 0;

    // What arrived and was kept, over every attempt.
    std::uint64_t received_ = 0;
    std::uint32_t crc_ = 0;
    std::string body_;  // the memory body, or bytes not yet written to the file
    // How the server names this version of the body, to ask for the rest of the same one.
    std::string validator_;
    bool accepts_ranges_ = false;
    // The version the caller holds, and whether the server said it still holds.
    std::string known_etag_;
    std::string known_last_modified_;
    bool unchanged_ = false;

    // The answer of the running attempt.
    std::uint64_t resumed_from_ = 0;
    std::uint64_t attempt_bytes_ = 0;
    // Where the attempt's speed was last measured.
    std::chrono::steady_clock::time_point speed_mark_;
    std::uint64_t speed_mark_bytes_ = 0;
    long status_ = 0;
    answer_headers_t headers_;
    bool answer_checked_ = false;

    bool failed_ = false;
    std::string error_;
    bool retryable_ = true;
};

}  // namespace tovik
