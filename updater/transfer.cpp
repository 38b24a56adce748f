#include "updater/transfer.hpp"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/write_all.hpp"
#include "net/curl_error.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "updater/file_crc.hpp"

namespace tovik {
namespace {

// Bytes gathered before one write: few system calls, little memory per transfer.
constexpr std::size_t write_chunk = 128 * 1024;
// What one read from the connection may bring: as large as a write, so that on a fast link
// every piece goes straight to the file.
constexpr long receive_buffer = 128 * 1024;

}  // namespace

transfer_t::transfer_t(std::string url, int fd, std::uint64_t cap,
                       std::chrono::milliseconds deadline, const transfer_limits_t& limits)
    : url_(std::move(url)), fd_(fd), cap_(cap), deadline_(deadline), limits_(limits) {}

transfer_t::~transfer_t() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
    }
    curl_slist_free_all(request_headers_);
}

void transfer_t::ask_if_changed(std::string etag, std::string last_modified) {
    known_etag_ = std::move(etag);
    known_last_modified_ = std::move(last_modified);
}

CURL* transfer_t::begin_attempt() {
    ++attempts_;
    failed_ = false;
    error_.clear();
    retryable_ = true;
    status_ = 0;
    headers_ = {};
    answer_checked_ = false;
    unchanged_ = false;
    if (handle_ == nullptr) {
        handle_ = curl_easy_init();
        if (handle_ == nullptr) {
            throw http::http_error_t::from_system_error(http::error_code::not_enough_memory);
        }
    } else {
        curl_easy_reset(handle_);
    }
    curl_slist_free_all(request_headers_);
    request_headers_ = nullptr;

    const bool secure = url_.rfind("https:", 0) == 0;
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, http::user_agent);
    http::apply_proxy_route(handle_, limits_.proxy, url_);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits_.trusted_certificates.empty()) {
        curl_easy_setopt(handle_, CURLOPT_CAINFO, limits_.trusted_certificates.c_str());
    }
    // HTTP/2 where a secure server offers it, and transfers then wait for its one connection
    // rather than open more; plain HTTP has no multiplexing to wait for.
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(handle_, CURLOPT_PIPEWAIT, secure ? 1L : 0L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits_.connect_timeout.count()));
    // The low-speed limit is the caller's (too_slow): the library's own keeper starts again
    // whenever a transfer is resumed, and resuming is how stalled streams are woken.
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_.count()));
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    if (!secure) {
        // Only for HTTP/1: over HTTP/2 the library's own size keeps its stream buffers as it
        // expects them (a larger one let streams stall near their end).
        curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, receive_buffer);
    }
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_PRIVATE, this);

    if (!accepts_ranges_) {
        // A server that offers no ranges gets a fresh request.
        start_over();
    }
    resumed_from_ = received_;
    attempt_bytes_ = 0;
    speed_mark_ = std::chrono::steady_clock::now();
    speed_mark_bytes_ = 0;
    if (received_ > 0) {
        // The rest of the same body; a server that changed it, or knows no ranges, answers
        // with the whole new one instead.
        const std::string range = std::to_string(received_) + "-";
        curl_easy_setopt(handle_, CURLOPT_RANGE, range.c_str());
        if (!validator_.empty()) {
            request_headers_ = curl_slist_append(nullptr, ("If-Range: " + validator_).c_str());
        }
    } else {
        if (!known_etag_.empty()) {
            request_headers_ =
                curl_slist_append(request_headers_, ("If-None-Match: " + known_etag_).c_str());
        }
        if (!known_last_modified_.empty()) {
            request_headers_ = curl_slist_append(
                request_headers_, ("If-Modified-Since: " + known_last_modified_).c_str());
        }
    }
    if (request_headers_ != nullptr) {
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, request_headers_);
    }
    return handle_;
}

std::size_t transfer_t::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<transfer_t*>(user);
    self.headers_.take(std::string_view(data, size * count));
    return size * count;
}

std::size_t transfer_t::on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<transfer_t*>(user);
    if (!self.answer_checked_ && !self.accept_answer()) {
        return 0;
    }
    return self.keep(data, size * count) ? size * count : 0;
}

bool transfer_t::accept_answer() {
    answer_checked_ = true;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status_);
    if (status_ == 200) {
        if (received_ > 0) {
            start_over();
        }
        // A weak tag cannot vouch for single bytes; the date then serves.
        const std::string& etag = headers_.etag;
        validator_ = !etag.empty() && etag.rfind("W/", 0) != 0 ? etag : headers_.last_modified;
        accepts_ranges_ = strcasecmp(headers_.accept_ranges.c_str(), "bytes") == 0;
        return !failed_;
    }
    if (status_ == 206 && resumed_from_ > 0 && range_start(headers_.content_range) == received_) {
        return true;
    }
    if (status_ == 304 && resumed_from_ == 0 &&
        !(known_etag_.empty() && known_last_modified_.empty())) {
        unchanged_ = true;
        return true;
    }
    if (status_ == 206 || status_ == 416) {
        // A range answer that does not fit what we hold: the next attempt asks for all of it.
        start_over();
        fail("invalid range answer[" + headers_.content_range + "]", true);
        return false;
    }
    fail(http::http_error_t::from_status(static_cast<int>(status_)).message(), true);
    return false;
}

bool transfer_t::keep(const char* data, std::size_t size) {
    attempt_bytes_ += size;
    if (received_ + size > cap_) {
        fail("answer larger than " + std::to_string(cap_) + " bytes", false);
        return false;
    }
    crc_ = crc32_update(crc_, data, size);
    received_ += size;
    if (fd_ >= 0 && body_.empty() && size >= write_chunk) {
        // A piece as large as a gathered one goes to the file as it is, without a copy.
        return write_to_file(data, size);
    }
    body_.append(data, size);
    return fd_ < 0 || body_.size() < write_chunk || write_out();
}

bool transfer_t::write_out() {
    if (fd_ >= 0 && !body_.empty()) {
        if (!write_to_file(body_.data(), body_.size())) {
            return false;
        }
        body_.clear();
    }
    return true;
}

bool transfer_t::write_to_file(const char* data, std::size_t size) {
    if (!write_all(fd_, data, size)) {
        fail("write file error[" + std::to_string(errno) + "]", false);
        return false;
    }
    // No write-back is started here: starting it waits whenever the disk's queue is full,
    // and the transfers wait with it; the kernel writes back on its own meanwhile.
    return true;
}

bool transfer_t::too_slow(std::chrono::steady_clock::time_point now) {
    const std::chrono::duration<double> measured = now - speed_mark_;
    if (measured < limits_.low_speed_time) {
        return false;
    }
    const double arrived = static_cast<double>(attempt_bytes_ - speed_mark_bytes_);
    speed_mark_ = now;
    speed_mark_bytes_ = attempt_bytes_;
    return arrived < static_cast<double>(limits_.low_speed_bytes) * measured.count();
}

void transfer_t::start_over() {
    if (received_ == 0) {
        return;
    }
    received_ = 0;
    crc_ = 0;
    body_.clear();
    if (fd_ >= 0 && (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)) {
        fail("write file error[" + std::to_string(errno) + "]", false);
    }
}

void transfer_t::fail(std::string error, bool retryable) {
    if (!failed_) {
        failed_ = true;
        error_ = std::move(error);
        retryable_ = retryable;
    }
}

bool transfer_t::end_attempt(CURLcode result) {
    if (result == CURLE_OK && !answer_checked_) {
        accept_answer();  // an empty body
    }
    if (failed_) {
        return false;
    }
    if (result != CURLE_OK) {
        fail(http::http_error_t::from_system_error(http::error_code_for(result)).message(), true);
        return false;
    }
    return write_out();
}

}  // namespace tovik
