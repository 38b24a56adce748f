/*
 * Translates a transfer failure code into the client's error code, grouping related failures under
 * one code; any code not listed becomes internal_error.
 */
#include "net/curl_error.hpp"

#include "net/http_error.hpp"

namespace http {

std::int32_t error_code_for(CURLcode failure) {
    switch (failure) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return error_code::unrecognized_scheme;
        case CURLE_URL_MALFORMAT:
            return error_code::invalid_url;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return error_code::name_not_resolved;
        case CURLE_COULDNT_CONNECT:
            return error_code::cannot_connect;
        case CURLE_OPERATION_TIMEDOUT:
            return error_code::timeout;
        // Failures while data moves, including an empty or cut-short reply, all count as
        // connection errors.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return error_code::connection_error;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return error_code::invalid_server_response;
        case CURLE_TOO_MANY_REDIRECTS:
            return error_code::redirect_failed;
        // A certificate that fails verification gets its own code, apart from the TLS setup and
        // configuration failures below.
        case CURLE_PEER_FAILED_VERIFICATION:
            return error_code::secure_failure;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return error_code::secure_channel_error;
        case CURLE_OUT_OF_MEMORY:
            return error_code::not_enough_memory;
        // A transfer stopped for exceeding its size limit is reported as a response drain
        // overflow.
        case CURLE_FILESIZE_EXCEEDED:
            return error_code::response_drain_overflow;
        // A transfer aborted from a callback counts as a cancellation.
        case CURLE_ABORTED_BY_CALLBACK:
            return error_code::operation_cancelled;
        default:
            return error_code::internal_error;
    }
}

}  // namespace http
