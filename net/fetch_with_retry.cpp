/*
 * Downloads a URL with GET, building a fresh client with 60-second time-outs for each attempt,
 * with no pause between attempts, and rethrowing only the third failure's exception.
 */
#include "net/fetch_with_retry.hpp"

#include <exception>

namespace http {

bytes_t fetch_with_retry(const std::wstring& url) {
    for (int attempt = 1;; ++attempt) {
        try {
            http_client_t client(url, method_get);
            client.set_timeouts(fetch_timeout_ms);
            return client.perform({}, {});
        } catch (const std::exception&) {
            if (attempt == fetch_attempts) {
                throw;
            }
        }
    }
}

}  // namespace http
