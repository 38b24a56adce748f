/*
 * Runs HTTP exchanges for one URL through libcurl's easy interface. The constructor turns the
 * cracked URL into a target string and an easy handle owned by session_t. set_timeouts and
 * set_proxy only store settings, which session_t::run applies again on every exchange after
 * resetting the handle. During curl_easy_perform, on_body and on_progress write into an exchange_t
 * on run's stack. run then turns what they recorded, the curl result and the final status into
 * either the exchange or an http_error_t, in a fixed order of checks.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <optional>

#include "foundation/text_conversion.hpp"
#include "net/curl_error.hpp"
#include "net/http_error.hpp"

namespace http {

namespace {

using steady_t = std::chrono::steady_clock;

// The static's initialiser runs on the first call only, so a failed libcurl initialisation is
// remembered and every later call throws internal_error without trying again.
void global_init() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!done) {
        throw http_error_t::from_system_error(error_code::internal_error);
    }
}

// Owns a curl header list and frees it on destruction. curl_slist_append returns null on failure
// and leaves the old list as it was, so list keeps what was built so far and it is still freed.
struct header_list_t {
    curl_slist* list = nullptr;
    ~header_list_t() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) {
            throw http_error_t::from_system_error(error_code::not_enough_memory);
        }
        list = grown;
    }
};

// What one exchange collects while the transfer library runs it.
struct exchange_t {
    // Lets the callbacks read the status and the announced length while the transfer runs.
    CURL* handle = nullptr;
    bytes_t body;
    // False for probes, which pass no body pointer: incoming data is then reported as consumed but
    // not kept.
    bool read_body = true;
    // Set by the first body callback, so the status check and the reserve happen once per
    // exchange.
    bool reserved = false;
    // Set when the status made the exchange stop before its body.
    std::optional<long> refused_status;
    // Transfer progress, for the send and receive time-outs.
    steady_t::duration idle_limit{};
    // Moved forward by on_progress while the connection is not yet up and whenever the byte total
    // changes.
    steady_t::time_point last_progress = steady_t::now();
    // Sum of bytes received and sent at the last change, compared against to spot a stall.
    curl_off_t last_bytes = 0;
    bool timed_out = false;
};

// The last response code curl has on the handle; stays 0 when there is none yet or the query
// fails.
long status_of(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Write callback for the response body. Returning fewer bytes than were handed over makes curl
// abort the transfer, which is how a non-200 answer is refused on its first chunk. run checks
// refused_status before the curl result, so the status becomes the error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<exchange_t*>(user);
    const std::size_t bytes = size * count;
    if (!exchange.reserved) {
        exchange.reserved = true;
        // Only a 200 answer has a body worth reading.
        if (const long status = status_of(exchange.handle); status != 200) {
            exchange.refused_status = status;
            return 0;
        }
        // The buffer is reserved to the announced length: a reply announcing 150000 bytes reserves
        // 150000, while an unknown or zero length leaves length at -1 or 0 and reserves 4096.
        curl_off_t length = -1;
        curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        exchange.body.reserve(length > 0 ? static_cast<std::size_t>(length) : 4096);
    }
    if (exchange.read_body) {
        exchange.body.insert(exchange.body.end(), data, data + bytes);
    }
    return bytes;
}

// Progress callback that serves as the idle time-out for sending and receiving. The idle clock
// restarts while the connect time is still 0 and whenever the combined byte count moves. A nonzero
// return aborts curl_easy_perform, and timed_out lets run report timeout rather than curl's abort
// code.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& exchange = *static_cast<exchange_t*>(user);
    const auto now = steady_t::now();
    curl_off_t connected_us = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_CONNECT_TIME_T, &connected_us);
    // The connect time-out covers the time until the connection stands.
    if (connected_us == 0 || received + sent != exchange.last_bytes) {
        exchange.last_bytes = received + sent;
        exchange.last_progress = now;
        return 0;
    }
    // With transfer_ms at 30000, a connected exchange whose byte total stays the same for more
    // than 30 s is stopped. A zero limit turns the check off.
    if (exchange.idle_limit > steady_t::duration::zero() &&
        now - exchange.last_progress > exchange.idle_limit) {
        exchange.timed_out = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Per-client state: the owned easy handle plus the settings that run applies again on every
// exchange.
struct http_client_t::session_t {
    CURL* handle = nullptr;
    std::string target;  // scheme, host, port and path for the transfer library
    bool secure = false;
    // Defaults until set_timeouts replaces both values.
    long connect_ms = 60000;
    long transfer_ms = 30000;
    proxy_route_t proxy;  // direct unless set

    ~session_t() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }

    // Maps a failed curl result to the client's error code through error_code_for and throws.
    void check(CURLcode result) const {
        if (result != CURLE_OK) {
            throw http_error_t::from_system_error(error_code_for(result));
        }
    }

    // Runs one exchange; throws for transfer failures and for statuses other than expected.
    exchange_t run(std::uint8_t method, const headers_t& headers, const std::string* body,
                   long expected_status) {
        // Clears every option left by an earlier exchange, which is why all options, callbacks and
        // data pointers are set again below.
        curl_easy_reset(handle);
        // The address of this local is handed to both callbacks, so it is only valid during
        // curl_easy_perform; the returned value is produced afterwards.
        exchange_t exchange;
        exchange.handle = handle;
        exchange.read_body = body != nullptr;
        exchange.idle_limit = std::chrono::milliseconds(transfer_ms);

        // curl keeps only the list pointer, so the list must outlive curl_easy_perform; it is
        // freed when run returns.
        header_list_t lines;
        // The client never waits for a "100 Continue" before sending its body.
        lines.add("Expect:");
        // Names and values are converted to UTF-8 and sent in the map's key order.
        for (const auto& [name, value] : headers) {
            lines.add(tovik::wide_to_utf8(name) + ": " + tovik::wide_to_utf8(value));
        }

        check(curl_easy_setopt(handle, CURLOPT_URL, target.c_str()));
        check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
        check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
        check(curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent));
        check(apply_proxy_route(handle, proxy, target));
        check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
        check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
        // Redirects are followed up to ten hops, so the status checked at the end is that of the
        // last response.
        check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
        check(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L));
        // A secure exchange is never redirected to plain HTTP.
        check(
            curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
        // Only the connect phase uses curl's own limit; the send and receive limit is enforced by
        // on_progress.
        check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_ms));
        check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines.list));
        check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body));
        check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange));
        check(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress));
        check(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange));
        check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));

        // OPTIONS is tested first, so the null body pointer that probe passes is never
        // dereferenced. A POST, or a GET with a non-empty body, sends the caller's buffer in
        // place, so that buffer must stay alive until perform returns. A POST with an empty body
        // still sets a size of 0.
        if (method == method_options) {
            check(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
        } else if (method == method_post || (body != nullptr && !body->empty())) {
            check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(body->size())));
            check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data()));
        }
        // The method text overrides the verb the options above imply; only indexes 0 to 2 reach
        // here, from method_ or from probe.
        check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_texts[method]));

        // Errors are reported in this order: a refused status, the idle time-out, a scheme
        // problem, any other curl failure, and last a status other than expected_status. A 404
        // with a body is refused in on_body and throws "404 Not Found"; a 404 without a body
        // reaches the final check and throws the same.
        const CURLcode result = curl_easy_perform(handle);
        if (exchange.refused_status) {
            throw http_error_t::from_status(static_cast<int>(*exchange.refused_status));
        }
        if (exchange.timed_out) {
            throw http_error_t::from_system_error(error_code::timeout);
        }
        if (result == CURLE_UNSUPPORTED_PROTOCOL) {
            // The URL's scheme was checked when it was cracked: what remains is a redirect to
            // another scheme or an answer that is not HTTP at all.
            long redirects = 0;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
            throw http_error_t::from_system_error(
                redirects > 0 ? error_code::redirect_failed : error_code::invalid_server_response);
        }
        check(result);
        if (const long status = status_of(handle); status != expected_status) {
            throw http_error_t::from_status(static_cast<int>(status));
        }
        return exchange;
    }
};

http_client_t::http_client_t(const std::wstring& url, std::uint8_t method)
    : session_(std::make_unique<session_t>()),
      url_(crack_url(url)),
      method_(method == method_get ? method_get : method_post) {
    // libcurl is initialised before the first easy handle is created.
    global_init();
    session_->handle = curl_easy_init();
    if (session_->handle == nullptr) {
        throw http_error_t::from_system_error(error_code::not_enough_memory);
    }
    session_->secure = url_.secure;
    std::string host = tovik::wide_to_utf8(url_.host);
    std::string path = tovik::wide_to_utf8(url_.path);
    if (path.empty() || path.front() != '/') {
        path.insert(0, "/");
    }
    session_->target =
        (url_.secure ? "https://" : "http://") + host + ":" + std::to_string(url_.port) + path;
}

// Defined here, where session_t is complete, so the unique_ptr can destroy it.
http_client_t::~http_client_t() = default;

// The connect limit and the idle limit take the same value, and it takes effect on the next
// exchange.
void http_client_t::set_timeouts(int milliseconds) {
    session_->connect_ms = milliseconds;
    session_->transfer_ms = milliseconds;
}

// Stored only; apply_proxy_route applies it on each exchange.
void http_client_t::set_proxy(const proxy_route_t& route) {
    session_->proxy = route;
}

// Uses the method chosen at construction and expects 200; the body vector is moved out of the
// returned exchange.
bytes_t http_client_t::perform(const headers_t& headers, const std::string& body) {
    return session_->run(method_, headers, &body, 200).body;
}

// Always an OPTIONS exchange with no body read, whatever method the client was built with;
// anything but 204 throws.
void http_client_t::probe(const headers_t& headers) {
    session_->run(method_options, headers, nullptr, 204);
}

}  // namespace http
